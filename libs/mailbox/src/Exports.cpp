// The C boundary: arguments checked, every exception caught.
#include "parcelink/mailbox.h"

#include <charconv>
#include <limits>
#include <string>

#include "Receive.h"
#include "Send.h"
#include "Session.h"
#include "Text.h"

namespace {

// Called only after the null checks, so "" never stands for a missing argument in the calls below.
std::string arg(const char* s) { return s ? std::string(s) : std::string(); }

// Longer than a day of silence is no timeout at all.
constexpr long long kMaxIdleSeconds = 24 * 60 * 60;

// A whole number of seconds in [low, high]; nothing else.
bool seconds(const std::string& text, long long low, long long high, long long& out) {
  long long v = 0;
  // from_chars accepts no leading blank or "+", and the whole text must be used, so "30s" fails;
  // overflow sets ec and fails too.
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

// Each call starts with an empty error for this thread and a time-limit state reset for itself.
void startCall() {
  mailbox::lastError().clear();
  mailbox::clearTimeLimit();
}

// A time limit that ended the call is its reason, whichever step it cut
// short (connecting, logging in, fetching, sending).
bool endedByTimeLimit(const char* host) {
  if (mailbox::timeLimitReason().empty()) return false;
  // Replaces whatever text the failing step left with the timeout text naming the trimmed host.
  mailbox::lastError() = mailbox::failureText(mailbox::Failure::Timeout, mailbox::trim(arg(host)), "", "");
  return true;
}

}  // namespace

extern "C" int32_t SendMail(const char* dataFolder, const char* tableFile, const char* smtpServer,
                            const char* hostName) {
  startCall();
  if (!dataFolder || !tableFile || !smtpServer || !hostName) {
    mailbox::lastError() = "SendMail: an argument is missing";
    return 0;
  }
  int32_t result = 0;
  try {
    result = mailbox::sendOutBox(arg(dataFolder), arg(tableFile), arg(smtpServer), arg(hostName));
  } catch (const std::exception& e) {
    mailbox::lastError() = e.what();
  } catch (...) {
    mailbox::lastError() = "SendMail failed";
  }
  // Only a failed send is checked, so a successful send keeps an empty MailLastError.
  if (result == 0) endedByTimeLimit(smtpServer);
  return result;
}

extern "C" int32_t ReceiveMail(const char* dataFolder, const char* tableFile, const char* attachFolder,
                               const char* host, const char* account, const char* password) {
  startCall();
  if (!dataFolder || !tableFile || !attachFolder || !host || !account || !password) {
    mailbox::lastError() = "ReceiveMail: an argument is missing";
    return -1;
  }
  int32_t result = -1;
  try {
    result = mailbox::receiveInBox(arg(dataFolder), arg(tableFile), arg(attachFolder), arg(host), arg(account),
                                   arg(password));
  } catch (const std::exception& e) {
    mailbox::lastError() = e.what();
  } catch (...) {
    mailbox::lastError() = "ReceiveMail failed";
  }
  // Mails stored before the limit keep their count; the reason says why the rest wait.
  const bool failed = result < 0 || !mailbox::lastError().empty();
  // A non-negative count with an error set is still a failure, so the timeout text replaces it
  // while the count stays: 3 mails stored before the deadline return 3; only a negative result
  // becomes -7.
  if (failed && endedByTimeLimit(host) && result < 0) result = int32_t(mailbox::Failure::Timeout);
  return result;
}

extern "C" int32_t MailSetOption(const char* name, const char* value) {
  mailbox::lastError().clear();
  if (!name || !value) {
    mailbox::lastError() = "MailSetOption: an argument is missing";
    return 0;
  }
  const std::string n = name;
  std::string v = mailbox::trim(value);
  long long number = 0;
  if (n == "AllowPlainText") {
    // Any value but "1", such as "yes", turns it off and still returns 1.
    mailbox::options().allowPlainText = v == "1";
    return 1;
  }
  if (n == "IdleTimeout") {
    if (!seconds(v, 1, kMaxIdleSeconds, number)) {
      mailbox::lastError() = "IdleTimeout: not a number of seconds from 1 to " + std::to_string(kMaxIdleSeconds) + ": " + v;
      return 0;
    }
    mailbox::options().idleSeconds = int(number);
    return 1;
  }
  if (n == "Deadline") {
    // An empty value means no deadline and is stored as 0.
    if (v.empty()) v = "0";
    if (!seconds(v, 0, std::numeric_limits<long long>::max(), number)) {
      mailbox::lastError() = "Deadline: not a time in seconds since the epoch: " + v;
      return 0;
    }
    mailbox::options().deadline = number;
    return 1;
  }
  if (n == "Sign") {
    if (v != "0" && v != "1") {
      mailbox::lastError() = "Sign: not 0 or 1: " + v;
      return 0;
    }
    mailbox::options().sign = v == "1";
    return 1;
  }
  if (n == "KeyFolder") {
    // Taken as given here, without checking the folder.
    mailbox::setKeyFolder(v);
    return 1;
  }
  mailbox::lastError() = "MailSetOption: no option named " + n;
  return 0;
}

extern "C" const char* MailLastError() { return mailbox::lastError().c_str(); }
