// "Receive Mails": every mail server in use is polled through the mail library.
#include "data/OperationLock.h"
#include "mail/MailOperations.h"

namespace mail {

ReceiveReport receiveMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                           const std::function<void(const std::string& host)>& onPolling,
                           const std::function<void(const std::string& why)>& onFailure) {
  ReceiveReport report;
  data::OperationLock lock(dm.DataDir);
  libs.setMailOption("AllowPlainText", settings.allowPlainText ? "1" : "0");
  data::Prompt& prompt = dm.prompt();
  store::Table& servers = dm.MailServer;
  servers.open();
  for (servers.first(); !servers.eof(); servers.next()) {
    prompt.processEvents();
    if (!servers.asBool("Use")) continue;
    const std::string host = servers.asString("Host");
    // Asked only when a server is polled: without one nothing is stored.
    const std::string& attachFolder = settings.receiveFolder();
    if (onPolling) onPolling(host);
    std::int32_t got = libs.ReceiveMail(dm.DataDir, "InBox.Dat", attachFolder, host,
                                        servers.asString("Account"), servers.asString("Password"));
    std::string why;
    if (got < 0) {
      why = libs.mailLastError();
      if (why.empty()) why = host + ": nothing received (" + std::to_string(got) + ")";
      if (onFailure) onFailure(why);
    }
    report.polls.push_back({host, got, why});
    if (got > 0) report.total += got;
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
