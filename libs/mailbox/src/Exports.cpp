// The C boundary: arguments checked, every exception caught.
#include "parcelink/mailbox.h"

#include "Receive.h"
#include "Send.h"
#include "Session.h"

namespace {
std::string arg(const char* s) { return s ? std::string(s) : std::string(); }
}  // namespace

extern "C" int32_t SendMail(const char* dataFolder, const char* tableFile, const char* smtpServer,
                            const char* hostName) {
  if (!dataFolder || !tableFile || !smtpServer || !hostName) return 0;
  try {
    return mailbox::sendOutBox(arg(dataFolder), arg(tableFile), arg(smtpServer), arg(hostName));
  } catch (const std::exception& e) {
    mailbox::lastError() = e.what();
    return 0;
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
  } catch (const std::exception& e) {
    mailbox::lastError() = e.what();
    return -1;
  } catch (...) {
    return -1;
  }
}

extern "C" int32_t MailSetOption(const char* name, const char* value) {
  if (!name || !value) return 0;
  const std::string n = name, v = value;
  if (n == "AllowPlainText") {
    mailbox::options().allowPlainText = v == "1";
    return 1;
  }
  return 0;
}

extern "C" const char* MailLastError() { return mailbox::lastError().c_str(); }
