// What became of each sent mail's receipt: read from the sent-mail list
// (OutBoxSent.DAT) and what the mail library and Process wrote beside it
// (OutBoxReceipt.DAT). Nothing here writes.
#pragma once

#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mail {

// The states, as the mail box window and `receipts` show them.
inline constexpr const char* kReceiptConfirmed = "confirmed";
inline constexpr const char* kReceiptRefused = "refused";
inline constexpr const char* kReceiptMismatch = "mismatch";
inline constexpr const char* kReceiptNotConfirmed = "not confirmed";
inline constexpr const char* kReceiptWaiting = "waiting";
inline constexpr const char* kReceiptNotAsked = "not asked";

struct SentReceipt {
  std::string messageId;
  std::string type, table, iNo, mail, toAddr;
  std::string sent;   // the sent stamp, as the out-box row's MailNote holds it
  std::string state;  // one of the kReceipt* texts
  std::string stateDate, note;
  bool receiptSigned = false;

  // Mismatch, or no receipt past its time: something the user must look into.
  bool alarming() const;
  // Alarming, or still waiting for its receipt.
  bool open() const;
};

// Every mail sent so far (rows still waiting to be sent are left out), in the
// order they were first tried. A mail that asked for a receipt and has none
// is "waiting" until `receiptHours` after its sent stamp, then "not
// confirmed"; a sent stamp that cannot be read counts as past its time.
// Throws store::Error when a table cannot be read; makes the two tables when
// an installation from before them lacks them.
std::vector<SentReceipt> sentReceipts(const std::filesystem::path& dataDir, int receiptHours,
                                      std::time_t now = std::time(nullptr));

// The time of a stamp "yyyymmdd_hh:nn:ss_…" in local time; -1 when it is none.
std::time_t stampTime(const std::string& stamp);

// What the out-box rows' "Receipt" column looks up: a sent mail by its sent
// stamp, address and document. Rows sent in the same second to the same
// address with the same document are one key; the worse state shows then.
class ReceiptIndex {
 public:
  ReceiptIndex() = default;
  explicit ReceiptIndex(const std::vector<SentReceipt>& receipts);
  // The state of the sent mail with these values; "" when none matches.
  std::string stateOf(const std::string& sent, const std::string& toAddr, const std::string& type,
                      const std::string& table, const std::string& iNo, const std::string& mail) const;
  int alarming() const { return alarming_; }
  int waiting() const { return waiting_; }

 private:
  std::map<std::string, std::string> states_;  // key -> state
  int alarming_ = 0;
  int waiting_ = 0;
};

}  // namespace mail
