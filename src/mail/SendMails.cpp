// "Send Mails": the whole out-box goes to the mail library in one call.
#include "data/OperationLock.h"
#include "mail/MailOperations.h"

namespace mail {

SendReport sendMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings) {
  const RunLimits limits(settings);
  return sendMails(dm, libs, settings, limits);
}

SendReport sendMails(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings,
                     const RunLimits& limits) {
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

  if (limits.passed()) {
    report.why = settings.smtpServer + ": " + kTimeLimitPassed;
  } else {
    handMailOptions(libs, settings);
    limits.handTo(libs);
    std::int32_t result = libs.SendMail(dm.DataDir, "OutBox.Dat", settings.smtpServer, settings.hostName);
    // A reason with a non-zero result means some rows went and others not:
    // still a failure, or the rows left behind would go unnoticed.
    report.why = libs.mailLastError();
    if (report.why.empty() && result == 0) report.why = settings.smtpServer + ": the mails were not sent";
  }
  report.outcome = report.why.empty() ? SendOutcome::Sent : SendOutcome::Failed;
  prompt.plain(report.outcome == SendOutcome::Sent ? "Send mail success" : "Send mail fail");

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
