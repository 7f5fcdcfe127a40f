// parcelink-cli commands of the mail subsystem: the mail box window's buttons.
#include <iostream>

#include "cli/Cli.h"
#include "mail/MailOperations.h"

namespace cli {

namespace {

// The mail box as its window shows it: tables open, settings read afresh.
bool openMailBox(Context& c, mail::MailSettings& settings) {
  if (!c.start()) return false;
  mail::openMailTables(c.dm);
  settings = mail::readMailSettings(c.dm.ProgramFolder);
  return true;
}

int sendMails(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "send-mails takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::sendMails(c.dm, c.libraries(), settings);
  if (report.outcome != mail::SendOutcome::Sent) return Stopped;
  return Done;
}

int receiveMails(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "receive-mails takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::receiveMails(c.dm, c.libraries(), settings);
  // The window shows only the total; a script wants to know which server failed.
  for (const auto& p : report.polls)
    if (p.result < 0) std::cerr << "parcelink-cli: " << p.host << ": nothing received (" << p.result << ")\n";
  return Done;
}

int process(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "process takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::processMails(c.dm, c.libraries(), settings);
  // The window keeps quiet about a refused file; a script wants to know.
  for (const auto& r : report.refused)
    std::cerr << "parcelink-cli: refused \"" << r.title << "\" (" << r.file << ")"
              << (r.why.empty() ? "" : ": " + r.why) << "\n";
  std::cerr << "parcelink-cli: " << report.loaded << " of " << report.examined << " mails processed, "
            << report.repliesQueued << " automatic replies queued, " << report.moved << " moved to the backup\n";
  return Done;
}

int backupMail(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "inbox" && args[0] != "outbox"))
    return usageError(c, "backup-mail takes inbox or outbox");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  int moved = args[0] == "inbox" ? mail::backupInBox(c.dm) : mail::backupOutBox(c.dm);
  std::cerr << "parcelink-cli: " << moved << " mails moved to the backup\n";
  return Done;
}

int setHostName(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError(c, "set-host-name takes one NAME");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  // As the window's input box: an empty name changes nothing.
  if (args[0].empty()) return Stopped;
  mail::writeHostName(c.dm.ProgramFolder, args[0]);
  return Done;
}

int setSmtpServer(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError(c, "set-smtp-server takes one HOST");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  // The window offers only the hosts of the SMTP list; so does this.
  std::string selected;
  for (const auto& h : c.dm.smtpServers())
    if (h == args[0]) selected = h;
  mail::setDefaultSmtpServer(c.dm, settings, selected);
  return selected.empty() ? Stopped : Done;
}

int addMailServer(Context& c, const std::vector<std::string>& args) {
  mail::MailServerRow row;
  std::vector<std::string> plain;
  for (const auto& a : args) {
    if (a == "--smtp")
      row.isSmtp = true;
    else if (a == "--pop3")
      row.isPop3 = true;
    else if (a == "--unused")
      row.use = false;
    else if (a.rfind("--", 0) == 0)
      return usageError(c, "unknown option " + a);
    else
      plain.push_back(a);
  }
  if (plain.size() != 3) return usageError(c, "add-mail-server takes HOST ACCOUNT PASSWORD");
  row.host = plain[0];
  row.account = plain[1];
  row.password = plain[2];
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  mail::addMailServer(c.dm, row);
  return Done;
}

}  // namespace

std::vector<Command> mailCommands() {
  return {
      {"send-mails", "", "send the out-box through the default SMTP server (\"Send Mails\")", sendMails},
      {"receive-mails", "", "fetch mail from every mail server in use into the in-box (\"Receive Mails\")",
       receiveMails},
      {"process", "", "take the received mails into the data and answer them (\"Process\")", process},
      {"backup-mail", "inbox|outbox", "move the finished mails of the in-box or out-box to the backup folder",
       backupMail},
      {"set-host-name", "NAME", "the host name the mails are sent with ([Setup] HostName)", setHostName},
      {"set-smtp-server", "HOST", "the default SMTP server, one of the SMTP mail servers ([Setup] SMTP)",
       setSmtpServer},
      {"add-mail-server", "HOST ACCOUNT PASSWORD [--smtp] [--pop3] [--unused]",
       "add a mail server row (polled by receive-mails unless --unused)", addMailServer},
  };
}

}  // namespace cli
