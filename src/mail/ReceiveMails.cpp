// "Receive Mails": every mail server in use is polled through the mail library.
#include "data/OperationLock.h"
#include "mail/MailOperations.h"

namespace mail {

std::vector<std::string> ReceiveReport::failures() const {
  std::vector<std::string> out;
  for (const auto& p : polls)
    if (p.failed()) out.push_back(p.why);
  return out;
}

ReceiveReport receiveMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                           const std::function<void(const std::string& host)>& onPolling,
                           const std::function<void(const std::string& why)>& onFailure) {
  const RunLimits limits(settings);
  return receiveMails(dm, libs, settings, limits, onPolling, onFailure);
}

ReceiveReport receiveMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                           const RunLimits& limits, const std::function<void(const std::string& host)>& onPolling,
                           const std::function<void(const std::string& why)>& onFailure) {
  ReceiveReport report;
  data::OperationLock lock(dm.DataDir);
  handMailOptions(libs, settings);
  data::Prompt& prompt = dm.prompt();
  store::Table& servers = dm.MailServer;
  servers.open();
  for (servers.first(); !servers.eof(); servers.next()) {
    prompt.processEvents();
    if (!servers.asBool("Use")) continue;
    const std::string host = servers.asString("Host");
    // Asked only when a server is polled: without one nothing is stored.
    const std::string& attachFolder = settings.receiveFolder();
    ReceiveReport::Poll poll{host, 0, {}};
    if (limits.passed()) {
      poll.why = host + ": " + kTimeLimitPassed;
    } else {
      if (onPolling) onPolling(host);
      limits.handTo(libs);
      poll.result = libs.ReceiveMail(dm.DataDir, "InBox.Dat", attachFolder, host, servers.asString("Account"),
                                     servers.asString("Password"));
      // The library's reason is the verdict: it also speaks up when some
      // mails were stored before the connection broke off.
      poll.why = libs.mailLastError();
      if (poll.why.empty() && poll.result < 0)
        poll.why = host + ": nothing received (" + std::to_string(poll.result) + ")";
    }
    if (poll.failed() && onFailure) onFailure(poll.why);
    if (poll.result > 0) report.total += poll.result;
    report.polls.push_back(std::move(poll));
  }
  if (report.total >= 1)
    prompt.plain("Receive success! Receive " + std::to_string(report.total) + " mails!");
  else
    prompt.plain("Receive finish! No mail received!");

  // New rows come at the end, so walking on from where the cursor stands
  // reaches every row this receive added.
  store::Table& in = dm.InBox;
  in.open();
  in.refresh();
  for (; !in.isEmpty() && !in.eof(); in.next()) {
    if (!in.asString("UserCode").empty()) continue;
    in.edit();
    in.setString("UserCode", dm.CurrentUserCode);
    in.post();
  }
  return report;
}

}  // namespace mail
