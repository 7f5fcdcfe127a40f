// "Send Mails": the whole out-box goes to the mail library in one call.
#include "data/OperationLock.h"
#include "mail/MailOperations.h"

namespace mail {

SendReport sendMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings) {
  SendReport report;
  data::OperationLock lock(dm.DataDir);
  data::Prompt& prompt = dm.prompt();
  // "SMTPLabel" is what the window's label says before any value is loaded.
  if (settings.smtpServer.empty() || settings.smtpServer == "SMTPLabel") {
    prompt.warn("Please set a SMTP server!");
    report.outcome = SendOutcome::NoSmtpServer;
    return report;
  }
  if (settings.hostName.empty()) {
    prompt.warn("Please set a Host name!");
    report.outcome = SendOutcome::NoHostName;
    return report;
  }

  libs.setMailOption("AllowPlainText", settings.allowPlainText ? "1" : "0");
  std::int32_t result = libs.SendMail(dm.DataDir, "OutBox.Dat", settings.smtpServer, settings.hostName);
  report.outcome = result != 0 ? SendOutcome::Sent : SendOutcome::Failed;
  if (result == 0) {
    report.why = libs.mailLastError();
    if (report.why.empty()) report.why = settings.smtpServer + ": the mails were not sent";
  }
  prompt.plain(result != 0 ? "Send mail success" : "Send mail fail");

  // The library wrote the same file: read it again, then make sure the row
  // under the cursor is finished when the library only set its SendFlag.
  store::Table& out = dm.OutBox;
  out.open();
  out.refresh();
  if (!out.isEmpty() && !out.asString("SendFlag").empty() && out.asString("MailNote").empty()) {
    out.edit();
    out.setString("MailNote", dm.stamp());
    out.post();
  }
  report.moved = backupOutBox(dm);
  report.sent = report.moved;
  return report;
}

}  // namespace mail
