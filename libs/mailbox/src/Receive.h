#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mailbox {

// ReceiveMail without the C boundary; may throw.
std::int32_t receiveInBox(const std::string& dataFolder, const std::string& tableFile,
                          const std::string& attachFolder, const std::string& host, const std::string& account,
                          const std::string& password);

// One mail taken apart: in-box fields (as the receiver sees them) and the
// attachments with the names the sender gave them. Never throws: a mail that
// cannot be taken apart keeps what could be read and carries itself, whole,
// as the attachment "message.eml".
struct ParsedMail {
  std::map<std::string, std::string> fields;
  std::string messageId;  // "left@right" without the brackets; "" when the mail has none
  std::vector<std::pair<std::string, std::string>> attachments;  // name, content
};
ParsedMail parseMail(const std::string& raw);

}  // namespace mailbox
