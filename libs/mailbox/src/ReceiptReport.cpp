/*
 * Turns a receipt row's Lines into a disposition notification. parseLines checks each "Name:
 * value" line against the allowed fields and keeps them in the given order. outcome turns the
 * Disposition into a sentence for people. makeReceiptReport then replaces the message's body with
 * that sentence and the checked fields, each built by part.
 */
#include "ReceiptReport.h"

#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include <vmime/contentTypeField.hpp>

#include "Text.h"
#include "store/Names.h"

namespace mailbox {

namespace {

// The only names a line may use; each is stored under the spelling given here, whatever spelling
// the line used.
constexpr std::array<const char*, 6> kFields = {"Reporting-UA",         "Original-Recipient", "Final-Recipient",
                                                "Original-Message-ID",  "Disposition",        "Received-Content-MIC"};
constexpr size_t kMaxLines = 16 * 1024;  // what a receiver keeps of them
constexpr size_t kMaxLine = 998;         // a mail's line

using Fields = std::vector<std::pair<std::string, std::string>>;

Fields parseLines(const std::string& lines) {
  // Checked on the text as handed over, before line ends are converted.
  if (lines.size() > kMaxLines) throw ReceiptError("receipt lines longer than 16 KB");
  Fields fields;
  std::istringstream in(toLf(lines));
  for (std::string raw; std::getline(in, raw);) {
    // Blank lines are skipped, so an empty text fails later for lacking Original-Message-ID.
    if (trim(raw).empty()) continue;
    const size_t colon = raw.find(':');
    if (colon == std::string::npos) throw ReceiptError("receipt line without a field name: " + raw);
    // Only the first colon splits, so a value may itself hold colons.
    const std::string name = trim(raw.substr(0, colon)), value = trim(raw.substr(colon + 1));
    const char* known = nullptr;
    for (const char* f : kFields)
      if (store::sameName(name, f)) known = f;
    if (!known) throw ReceiptError("no receipt field is named " + name);
    // Compares stored spellings, so a repeat written with another spelling is still caught.
    for (const auto& [n, v] : fields)
      if (n == known) throw ReceiptError("receipt field " + n + " given twice");
    if (value.empty()) throw ReceiptError("receipt field " + name + " is empty");
    // The 2 counts the ": " that makeReceiptReport writes between name and value.
    if (value.size() + name.size() + 2 > kMaxLine) throw ReceiptError("receipt field " + name + " is too long");
    // Only printable ASCII passes, so no line break or 8-bit byte reaches the parts marked 7bit.
    for (unsigned char c : value)
      if (c < 0x20 || c > 0x7E) throw ReceiptError("receipt field " + name + " holds other than plain ASCII text");
    fields.emplace_back(known, value);
  }
  for (const char* needed : {"Original-Message-ID", "Disposition"}) {
    bool found = false;
    for (const auto& [n, v] : fields) found = found || n == needed;
    if (!found) throw ReceiptError(std::string("receipt without ") + needed);
  }
  return fields;
}

std::string valueOf(const Fields& fields, const std::string& name) {
  for (const auto& [n, v] : fields)
    if (n == name) return v;
  return "";
}

// "processed." or "refused: <the partner's reason>."
std::string outcome(const std::string& disposition) {
  // For "automatic-action/MDN-sent-automatically; processed/error: bad signature" the reason is
  // "bad signature". The reason is taken after the first colon that follows "error". Without such
  // a colon the result is "refused: no reason given".
  const size_t error = disposition.find("error");
  if (error == std::string::npos) return "processed.";
  const size_t colon = disposition.find(':', error);
  const std::string reason = colon == std::string::npos ? "" : trim(disposition.substr(colon + 1));
  return "refused: " + (reason.empty() ? std::string("no reason given") : reason);
}

std::shared_ptr<vmime::bodyPart> part(const vmime::mediaType& type, const std::string& text, const char* encoding) {
  auto p = vmime::make_shared<vmime::bodyPart>();
  auto header = p->getHeader();
  header->ContentType()->setValue(type);
  if (type.getType() == vmime::mediaTypes::TEXT)
    vmime::dynamicCast<vmime::contentTypeField>(header->ContentType())->setCharset(vmime::charsets::US_ASCII);
  header->ContentTransferEncoding()->setValue(vmime::encoding(encoding));
  p->getBody()->setContents(vmime::make_shared<vmime::stringContentHandler>(text));
  return p;
}

}  // namespace

void makeReceiptReport(vmime::message& msg, const std::string& lines) {
  const Fields fields = parseLines(lines);
  std::string id = valueOf(fields, "Original-Message-ID");
  // parseLines refuses empty values, so front() always has a character; "abc@host" becomes
  // "<abc@host>".
  if (id.front() != '<') id = "<" + id + ">";
  const std::string human =
      "This is a receipt for the mail " + id + ": " + outcome(valueOf(fields, "Disposition")) + "\r\n";
  std::string report;
  for (const auto& [n, v] : fields) report += n + ": " + v + "\r\n";

  auto header = msg.getHeader();
  // The old top-level encoding and disposition would contradict the new multipart body.
  header->removeAllFields(vmime::fields::CONTENT_TRANSFER_ENCODING);
  header->removeAllFields(vmime::fields::CONTENT_DISPOSITION);
  header->ContentType()->setValue(vmime::mediaType(vmime::mediaTypes::MULTIPART, "report"));
  vmime::dynamicCast<vmime::contentTypeField>(header->ContentType())->setReportType("disposition-notification");
  auto body = msg.getBody();
  body->removeAllParts();
  // Clears any single-part contents so that only the two parts appended next remain.
  body->setContents(vmime::make_shared<vmime::emptyContentHandler>());
  body->appendPart(part(vmime::mediaType(vmime::mediaTypes::TEXT, vmime::mediaTypes::TEXT_PLAIN), human, "7bit"));
  body->appendPart(part(vmime::mediaType(vmime::mediaTypes::MESSAGE, "disposition-notification"), report, "7bit"));
}

}  // namespace mailbox
