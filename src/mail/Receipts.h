// Receipts (disposition notifications) both ways: the fields of the receipt
// we owe a partner for a mail that asked for one, what a partner's receipt
// says about one of our sent mails. The state of each sent mail, as the mail
// box window and `receipts` show it, is in ReceiptStates.h.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mail {

// -- The receipt we send ----------------------------------------------------------------

// The Lines of the out-box row that carries our receipt for a partner's mail
// `messageId` (without brackets) that reached us at `ourAddress`: the
// disposition fields, one a line. `mic` is the MIC of the signed content as
// received ("" for a mail that was not signed); `refusal` is "" when the mail
// was processed, else the short reason it was refused for. Values come from
// a received mail: every control character is dropped and each is cut short.
std::string receiptLines(const std::string& ourAddress, const std::string& messageId, const std::string& mic,
                         const std::string& refusal);

// -- A receipt we received --------------------------------------------------------------

struct ReceivedReceipt {
  std::string messageId;    // Original-Message-ID without brackets
  std::string disposition;  // as received
  std::string mic;          // Received-Content-MIC ("" when none)
  bool refused = false;     // the disposition says error
  std::string reason;       // the partner's reason when refused
};

// The fields of a receipt row's Lines; nothing when they name no mail.
// Reads at most kMaxReceiptLines bytes and fields.
std::optional<ReceivedReceipt> parseReceipt(const std::string& lines);
inline constexpr size_t kMaxReceiptLines = 16 * 1024;

// Whether `mic` ("<base64>, sha-256") is one of the Mic lines stored for a
// sent mail (one per attempt); the algorithm name compares case aside.
bool micMatches(const std::string& micLines, const std::string& mic);

// What a partner's receipt makes of our sent mail whose stored Mic lines are
// `micLines` ("" for a mail that was not signed): "refused" with the
// partner's reason, "mismatch" with the MIC received, or "confirmed".
struct ReceiptOutcome {
  std::string state, note;
};
ReceiptOutcome receiptOutcome(const ReceivedReceipt& receipt, const std::string& micLines);

}  // namespace mail
