// The time limits of one run of sending and receiving, and the other
// options the mail library is handed before each call.
#include "mail/MailOperations.h"

namespace mail {

namespace {

std::int64_t epochSeconds(RunLimits::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

RunLimits::RunLimits(const MailSettings& settings, Clock::time_point start) : idleTimeout_(settings.idleTimeout) {
  if (!settings.badTimeLimit.empty()) throw SettingError(settings.badTimeLimit);
  if (settings.runTimeLimit > 0) deadline_ = epochSeconds(start) + settings.runTimeLimit;
}

bool RunLimits::passed() const { return deadline_ != 0 && epochSeconds(Clock::now()) >= deadline_; }

void RunLimits::handTo(const data::Libraries& libs) const {
  libs.setMailOption("IdleTimeout", std::to_string(idleTimeout_));
  libs.setMailOption("Deadline", std::to_string(deadline_));
}

void handMailOptions(const data::Libraries& libs, const MailSettings& settings) {
  libs.setMailOption("AllowPlainText", settings.allowPlainText ? "1" : "0");
  libs.setMailOption("KeyFolder", settings.keyFolder);
  libs.setMailOption("Sign", settings.sign ? "1" : "0");
}

}  // namespace mail
