// parcelink-cli commands of the mail subsystem: the mail box window's buttons.
#include <iostream>
#include <set>

#include "cli/Cli.h"
#include "mail/CertificateOffers.h"
#include "mail/MailOperations.h"

namespace cli {

namespace {

// The mail box as its window shows it: tables open, settings read afresh.
bool openMailBox(Context& c, mail::MailSettings& settings) {
  // The caller's settings are filled only when the start succeeds; on false they are left as they
  // were.
  if (!c.start()) return false;
  mail::openMailTables(c.dm);
  settings = mail::readMailSettings(c.dm.ProgramFolder);
  return true;
}

// The reason goes to standard error whenever sendMails gave one, even when the outcome was Sent.
// Only the outcome decides the exit.
int sendMails(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "send-mails takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::sendMails(c.dm, c.libraries(), settings);
  // The window's "Send mail fail" says nothing of the cause; a script needs it.
  if (!report.why.empty()) std::cerr << "parcelink-cli: " << report.why << "\n";
  if (report.outcome != mail::SendOutcome::Sent) return Stopped;
  return Done;
}

// Every failing server's reason is printed, and any failure at all ends the command Stopped.
int receiveMails(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "receive-mails takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::receiveMails(c.dm, c.libraries(), settings);
  // The total alone would pass a server that failed for one with no mail.
  const auto failures = report.failures();
  for (const auto& why : failures) std::cerr << "parcelink-cli: " << why << "\n";
  return failures.empty() ? Done : Stopped;
}

// Messages of the three buttons are the summary line's business here; what
// needs a person (warnings, errors) still shows.
class TimerPrompt : public data::Prompt {
 public:
  explicit TimerPrompt(data::Prompt& inner) : inner_(inner) {}
  // Only Warning and Error reach the inner prompt; every other kind is dropped.
  void message(data::MsgKind kind, const std::string& text) override {
    if (kind == data::MsgKind::Warning || kind == data::MsgKind::Error) inner_.message(kind, text);
  }
  // Questions still go to the inner prompt, so --yes and --no keep answering them.
  data::Answer ask(data::MsgKind kind, const std::string& text, data::Buttons buttons) override {
    return inner_.ask(kind, text, buttons);
  }
  // Nobody is there to type, so text input and file picking behave as if cancelled.
  std::optional<std::string> inputText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> pickFile(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }

 private:
  // The wrapped prompt is held by reference, so it must outlive this object.
  data::Prompt& inner_;
};

// How long a timer's exchange waits for the window or another timer.
constexpr int kExchangeLockWaitSeconds = 60;

int exchange(Context& c, const std::vector<std::string>& argsIn) {
  std::vector<std::string> args = argsIn;
  int waitSeconds = kExchangeLockWaitSeconds;
  // --wait is accepted only as the whole argument list; any other shape falls through to the usage
  // error below.
  if (args.size() == 2 && args[0] == "--wait") {
    try {
      size_t used = 0;
      // stoi throws on text that is not a number or too large. The checks after it reject a
      // trailing rest ("30s" uses 2 of 3 characters) and anything outside 0 to 3600. Every one of
      // these reaches the catch as a std::exception.
      waitSeconds = std::stoi(args[1], &used);
      if (used != args[1].size() || waitSeconds < 0 || waitSeconds > 3600) throw std::out_of_range("wait");
    } catch (const std::exception&) {
      return usageError(c, "exchange --wait takes a number of seconds from 0 to 3600");
    }
    // Clearing the list lets the no-arguments check below pass.
    args.clear();
  }
  if (!args.empty()) return usageError(c, "exchange takes no arguments but --wait SECONDS");
  // The wait is given in milliseconds, so the default 60 becomes 60000.
  data::setOperationLockWait(waitSeconds * 1000);
  bool started = false;
  try {
    // start can throw BusyError when the wait ends before the installation is free; nothing has
    // been done at that point.
    started = c.start();
  } catch (const data::BusyError& e) {
    std::cerr << "parcelink-cli: exchange: " << e.what() << " (waited " << waitSeconds
              << " s); nothing was done\n";
    return Stopped;
  }
  if (!started) {
    // The start-up's own message went to standard output; a timer's journal
    // shows this line as the run's failure.
    std::cerr << "parcelink-cli: exchange: no usable installation in " << c.programFolder << "; nothing was done\n";
    // Usage rather than Stopped keeps a broken installation apart from a failed exchange.
    return Usage;
  }
  mail::MailSettings settings;
  mail::ExchangeReport report;
  try {
    mail::openMailTables(c.dm);
    settings = mail::readMailSettings(c.dm.ProgramFolder);
    // Both libraries are needed. The message names the missing one: if the mail library is bound,
    // it is the engine library that is missing.
    if (!c.libraries().mailBound() || !c.libraries().engineBound()) {
      std::cerr << "parcelink-cli: exchange: "
                << (c.libraries().mailBound() ? "the engine library: " + c.libraries().engineLoadError()
                                              : "the mail library: " + c.libraries().mailLoadError())
                << "\n";
      return Usage;
    }
    // These checks run before anything is sent, so a setup error ends the run with nothing done.
    // The RunLimits object is built only so it can throw and is then dropped.
    settings.receiveFolder();  // throws, naming the key, when the installation lacks it
    settings.unpackFolder();
    mail::RunLimits{settings};  // throws, naming the key, for an unusable time limit
  } catch (const std::exception& e) {
    std::cerr << "parcelink-cli: exchange: " << e.what() << "\n";
    return Usage;
  }
  // quiet wraps the current prompt, and loud keeps that prompt so it can be put back.
  TimerPrompt quiet(c.dm.prompt());
  data::Prompt& loud = c.dm.prompt();
  // quiet is a local variable, so the old prompt is put back on both the normal and the
  // exceptional exit. Otherwise the data module would keep a reference to a destroyed object.
  c.dm.setPrompt(quiet);
  try {
    report = mail::exchange(c.dm, c.libraries(), settings);
  } catch (...) {
    c.dm.setPrompt(loud);
    throw;
  }
  c.dm.setPrompt(loud);
  // Failures go to standard error, and exactly one summary line goes to the output.
  for (const auto& f : report.failures) std::cerr << "parcelink-cli: " << f << "\n";
  c.out << "exchange: " << report.sent << " sent, " << report.received << " received, " << report.loaded
        << " loaded, " << report.failures.size() << " failed\n";
  // report.ok() alone decides the exit; a non-empty failure list does not change it here.
  return report.ok() ? Done : Stopped;
}

int process(Context& c, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError(c, "process takes no arguments");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  auto report = mail::processMails(c.dm, c.libraries(), settings);
  // The window keeps quiet about a refused file; a script wants to know.
  for (const auto& r : report.refused)
    std::cerr << "parcelink-cli: refused " << (r.title.empty() ? "a mail without a title" : "\"" + r.title + "\"")
              << " (" << r.file << ")"
              << (r.why.empty() ? "" : ": " + r.why) << "\n";
  // The counts line is always written; the lines below appear only when their counts are non-zero.
  std::cerr << "parcelink-cli: " << report.loaded << " of " << report.examined << " mails processed, "
            << report.repliesQueued << " automatic replies queued, " << report.moved << " moved to the backup\n";
  if (report.forged || report.repliesWithheld)
    std::cerr << "parcelink-cli: " << report.forged << " answers refused (not from the record's client), "
              << report.repliesWithheld << " automatic replies withheld (not asked for by the client)\n";
  if (report.duplicates)
    std::cerr << "parcelink-cli: " << report.duplicates << " documents not loaded again (the same came before)\n";
  if (report.untrusted || report.certificatesOffered)
    std::cerr << "parcelink-cli: " << report.untrusted << " mails refused for their signature, "
              << report.certificatesOffered << " signers' certificates offered to pin\n";
  if (report.receiptsQueued || report.receiptsApplied || report.receiptsRefused)
    std::cerr << "parcelink-cli: " << report.receiptsQueued << " receipts queued, " << report.receiptsApplied
              << " partners' receipts applied, " << report.receiptsRefused << " refused\n";
  // A certificate a signed mail brought waits for a person who compared its
  // fingerprint; a timer's run can only say so.
  std::set<std::string> offering;
  // The set keeps one line per client even when a client offers several certificates.
  for (const auto& offer : mail::certificateOffers(c.dm.DataDir))
    if (offering.insert(offer.clientCode).second)
      std::cerr << "parcelink-cli: client " << offer.clientCode
                << " offers a certificate: compare its fingerprint with the partner, then pin it with trust "
                << offer.clientCode << " --from-inbox\n";
  // Refusals and offers are reported but never change the exit, which is always Done.
  return Done;
}

int backupMail(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1 || (args[0] != "inbox" && args[0] != "outbox"))
    return usageError(c, "backup-mail takes inbox or outbox");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  // The count of mails moved is printed whichever box was chosen.
  int moved = args[0] == "inbox" ? mail::backupInBox(c.dm) : mail::backupOutBox(c.dm);
  std::cerr << "parcelink-cli: " << moved << " mails moved to the backup\n";
  return Done;
}

// The name is checked only after the mail box opened, so a failed start is reported first.
int setHostName(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError(c, "set-host-name takes one NAME");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  // As the window's input box: an empty name changes nothing.
  if (args[0].empty()) {
    c.prompt.message(data::MsgKind::Error, "set-host-name: the host name is empty; [Setup] HostName stays as it was");
    return Stopped;
  }
  mail::writeHostName(c.dm.ProgramFolder, args[0]);
  return Done;
}

// selected stays empty when HOST is not among the SMTP servers.
int setSmtpServer(Context& c, const std::vector<std::string>& args) {
  if (args.size() != 1) return usageError(c, "set-smtp-server takes one HOST");
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  // The window offers only the hosts of the SMTP list; so does this.
  std::string selected;
  for (const auto& h : c.dm.smtpServers())
    if (h == args[0]) selected = h;
  // setDefaultSmtpServer is called even when no host matched; the empty result then ends the
  // command Stopped.
  mail::setDefaultSmtpServer(c.dm, settings, selected);
  return selected.empty() ? Stopped : Done;
}

int addMailServer(Context& c, const std::vector<std::string>& args) {
  mail::MailServerRow row;
  std::vector<std::string> plain;
  bool fromStdin = false;
  for (const auto& a : args) {
    // Options may come in any order among the words. An unknown "--" word is refused, and every
    // other word is plain.
    if (a == "--smtp")
      row.isSmtp = true;
    else if (a == "--pop3")
      row.isPop3 = true;
    else if (a == "--unused")
      row.use = false;
    else if (a == "--password-stdin")
      fromStdin = true;
    else if (a.rfind("--", 0) == 0)
      return usageError(c, "unknown option " + a);
    else
      plain.push_back(a);
  }
  // Two plain words with --password-stdin and three without: "h a --password-stdin" leaves 2,
  // while "h a secret" leaves 3.
  if (plain.size() != (fromStdin ? 2u : 3u))
    return usageError(c, "add-mail-server takes HOST ACCOUNT --password-stdin, or HOST ACCOUNT PASSWORD");
  row.host = plain[0];
  row.account = plain[1];
  if (fromStdin) {
    // The password is read before the data module starts. A missing line stops the command before
    // anything opens.
    auto password = readSecret("Password: ");
    if (!password) {
      c.prompt.message(data::MsgKind::Error, "add-mail-server: the password was not given on standard input");
      return Stopped;
    }
    row.password = *password;
  } else {
    row.password = plain[2];
  }
  mail::MailSettings settings;
  if (!openMailBox(c, settings)) return Stopped;
  mail::addMailServer(c.dm, row);
  return Done;
}

}  // namespace

// Each entry gives the command's name, its usage text, its help text and its handler.
std::vector<Command> mailCommands() {
  return {
      {"send-mails", "",
       "send the out-box through the default SMTP server (\"Send Mails\"); exit 1, with the reason on standard "
       "error, when a mail was not sent",
       sendMails},
      {"receive-mails", "",
       "fetch mail from every mail server in use into the in-box (\"Receive Mails\"); exit 1 when a server "
       "failed, each named on standard error with the reason",
       receiveMails},
      {"process", "", "take the received mails into the data and answer them (\"Process\")", process},
      {"exchange", "[--wait SECONDS]",
       "send the out-box, receive from every server in use and process, for a timer; one summary line; "
       "exit 1 when a step failed or another operation held the installation for 60 s (or SECONDS)",
       exchange},
      {"backup-mail", "inbox|outbox", "move the finished mails of the in-box or out-box to the backup folder",
       backupMail},
      {"set-host-name", "NAME", "the host name the mails are sent with ([Setup] HostName)", setHostName},
      {"set-smtp-server", "HOST", "the default SMTP server, one of the SMTP mail servers ([Setup] SMTP)",
       setSmtpServer},
      {"add-mail-server", "HOST ACCOUNT --password-stdin|PASSWORD [--smtp] [--pop3] [--unused]",
       "add a mail server row (polled by receive-mails unless --unused); use --password-stdin, which reads the "
       "password from the first line of standard input: a PASSWORD argument is seen by every user of the "
       "computer (ps) and kept in the shell's history",
       addMailServer},
  };
}

}  // namespace cli
