// One exchange for a timer: the three buttons of the mail box in their order,
// under one hold of the installation's lock.
#include "data/OperationLock.h"
#include "mail/MailOperations.h"

namespace mail {

namespace {

// Rows the library would send: neither flagged nor finished.
int waitingRows(store::Table& out) {
  out.open();
  out.refresh();
  int n = 0;
  for (out.first(); !out.eof(); out.next())
    if (out.asString("SendFlag").empty() && out.asString("MailNote").empty()) ++n;
  return n;
}

}  // namespace

ExchangeReport exchange(data::TdmParceLink& dm, const data::Libraries& libs, const MailSettings& settings) {
  ExchangeReport report;
  const RunLimits limits(settings);  // one run: sending and receiving share its deadline
  data::OperationLock lock(dm.DataDir);

  // An installation that only receives has no SMTP server: with nothing to
  // send, sending is no step that can fail.
  if (waitingRows(dm.OutBox) > 0) {
    SendReport sent = sendMails(dm, libs, settings, limits);
    report.sent = sent.sent;
    switch (sent.outcome) {
      case SendOutcome::Sent: break;
      case SendOutcome::NoSmtpServer: report.failures.push_back("no SMTP server is set ([Setup] SMTP)"); break;
      case SendOutcome::NoHostName: report.failures.push_back("no host name is set ([Setup] HostName)"); break;
      case SendOutcome::Failed: report.failures.push_back(sent.why); break;
    }
  }

  ReceiveReport received = receiveMails(dm, libs, settings, limits);
  report.received = received.total;
  for (auto& why : received.failures()) report.failures.push_back(std::move(why));

  ProcessReport processed = processMails(dm, libs, settings);
  report.loaded = processed.loaded;
  for (const auto& r : processed.refused)
    report.failures.push_back("refused \"" + r.title + "\" (" + r.file + ")" + (r.why.empty() ? "" : ": " + r.why));
  return report;
}

}  // namespace mail
