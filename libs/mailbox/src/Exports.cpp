// The C boundary: arguments checked, every exception caught.
#include "parcelink/mailbox.h"

#include "Receive.h"
#include "Send.h"

namespace {
std::string arg(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

extern "C" int32_t SendMail(const char* dataFolder, const char* tableFile, const char* smtpServer,
                            const char* hostName) {
  if (!dataFolder || !tableFile || !smtpServer || !hostName) return 0;
  try {
    return mailbox::sendOutBox(arg(dataFolder), arg(tableFile), arg(smtpServer), arg(hostName));
  } catch (...) {
    return 0;
  }
}

extern "C" int32_t ReceiveMail(const char* dataFolder, const char* tableFile, const char* attachFolder,
                               const char* host, const char* account, const char* password) {
  if (!dataFolder || !tableFile || !attachFolder || !host || !account || !password) return -1;
  try {
    return mailbox::receiveInBox(arg(dataFolder), arg(tableFile), arg(attachFolder), arg(host), arg(account),
                                 arg(password));
  } catch (...) {
    return -1;
  }
}
