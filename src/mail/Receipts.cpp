#include "mail/Receipts.h"

#include <map>

#include "data/Schema.h"
#include "mail/ReplyBinding.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

namespace {

// A value we write into a receipt comes partly from the partner's mail: a
// line break in it would add fields of the sender's choosing.
constexpr size_t kMaxFieldValue = 200;

std::string fieldValue(const std::string& s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= ' ' && c != 0x7f && out.size() < kMaxFieldValue) out += c;
  return trimmed(out);
}


// "<id>" or "id" -> "id".
std::string withoutBrackets(std::string id) {
  id = trimmed(id);
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return trimmed(id);
}

}  // namespace

std::string receiptLines(const std::string& ourAddress, const std::string& messageId, const std::string& mic,
                         const std::string& refusal) {
  const std::string address = fieldValue(ourAddress);
  std::string lines = "Reporting-UA: Parcelink\r\n";
  lines += "Original-Recipient: rfc822; " + address + "\r\n";
  lines += "Final-Recipient: rfc822; " + address + "\r\n";
  lines += "Original-Message-ID: <" + fieldValue(withoutBrackets(messageId)) + ">\r\n";
  lines += "Disposition: automatic-action/MDN-sent-automatically; processed";
  if (!refusal.empty()) lines += "/error: " + fieldValue(refusal);
  lines += "\r\n";
  if (!fieldValue(mic).empty()) lines += "Received-Content-MIC: " + fieldValue(mic) + "\r\n";
  return lines;
}

std::optional<ReceivedReceipt> parseReceipt(const std::string& text) {
  ReceivedReceipt r;
  const std::string lines = text.substr(0, kMaxReceiptLines);
  size_t start = 0;
  while (start < lines.size()) {
    size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    const std::string line = lines.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = store::upperAscii(trimmed(line.substr(0, colon)));
    const std::string value = trimmed(line.substr(colon + 1));
    // The first of each field counts: a second cannot change what the first said.
    if (name == "ORIGINAL-MESSAGE-ID" && r.messageId.empty()) r.messageId = withoutBrackets(value);
    if (name == "DISPOSITION" && r.disposition.empty()) r.disposition = value;
    if (name == "RECEIVED-CONTENT-MIC" && r.mic.empty()) r.mic = value;
  }
  if (r.messageId.empty()) return std::nullopt;
  // "automatic-action/MDN-sent-automatically; processed/error: reason"
  const size_t semicolon = r.disposition.find(';');
  const std::string type = semicolon == std::string::npos ? "" : r.disposition.substr(semicolon + 1);
  if (const size_t error = store::upperAscii(type).find("ERROR"); error != std::string::npos) {
    r.refused = true;
    const size_t colon = type.find(':', error);
    r.reason = colon == std::string::npos ? "" : trimmed(type.substr(colon + 1));
    if (r.reason.empty()) r.reason = "no reason given";
  }
  // A disposition that is not "processed" (deleted, or anything we cannot
  // read) does not say the partner took the mail.
  if (!r.refused && store::upperAscii(trimmed(type)).rfind("PROCESSED", 0) != 0) {
    r.refused = true;
    r.reason = trimmed(type).empty() ? "no disposition given" : trimmed(type);
  }
  return r;
}

bool micMatches(const std::string& micLines, const std::string& mic) {
  auto split = [](const std::string& m) {
    const size_t comma = m.find(',');
    std::string digest = trimmed(m.substr(0, comma));
    std::string algorithm = comma == std::string::npos ? "" : store::upperAscii(trimmed(m.substr(comma + 1)));
    return std::pair{digest, algorithm};
  };
  const auto want = split(mic);
  if (want.first.empty()) return false;
  size_t start = 0;
  while (start < micLines.size()) {
    size_t end = micLines.find('\n', start);
    if (end == std::string::npos) end = micLines.size();
    if (split(micLines.substr(start, end - start)) == want) return true;
    start = end + 1;
  }
  return false;
}

ReceiptOutcome receiptOutcome(const ReceivedReceipt& receipt, const std::string& micLines) {
  if (receipt.refused) return {"refused", fieldValue(receipt.reason)};
  // The partner took something else than what we signed: a copy changed on
  // the way, or a receipt for another mail.
  if (!trimmed(micLines).empty() && !micMatches(micLines, receipt.mic))
    return {"mismatch", receipt.mic.empty() ? "no MIC in the receipt" : fieldValue(receipt.mic)};
  return {"confirmed", ""};
}

}  // namespace mail
