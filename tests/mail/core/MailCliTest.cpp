// The mail box's commands of parcelink-cli, run as a user runs them.
#include <gtest/gtest.h>

#include "MailCoreSupport.h"
#include "data/Config.h"
#include "data/OperationLock.h"
#include "mailbox/CuttingProxy.h"
#include "mailbox/MailTestSupport.h"
#include "support/Command.h"
#include "support/TempDir.h"

using namespace mailcore;

namespace {

using testsupport::Outcome;

Outcome run(const std::string& command) { return testsupport::runCommand(command); }

class MailCli : public ::testing::Test {
 protected:
  Outcome cli(const std::string& args) { return run(site.folder() + "parcelink-cli " + args); }
  std::string setup(const char* key) { return data::Config(site.folder() + "System.ini").readString("Setup", key); }
  Site site;
};

TEST_F(MailCli, WrongArgumentsAreUsageErrors) {
  for (const char* args : {"send-mails x", "receive-mails x", "process now", "backup-mail", "backup-mail sent",
                           "set-host-name", "set-host-name a b", "set-smtp-server", "add-mail-server h a",
                           "add-mail-server h a p --tls"})
    EXPECT_EQ(cli(args).status, 2) << args;
}

TEST_F(MailCli, MailServersAndTheDefaultSmtpServer) {
  EXPECT_EQ(cli("add-mail-server pop.example.test ann pw --pop3").status, 0);
  EXPECT_EQ(cli("add-mail-server smtp.example.test ann pw --smtp --unused").status, 0);
  auto servers = rows(site.data(), "MailServer.DAT");
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0]["USE"], "1");
  EXPECT_EQ(servers[0]["ISPOP3"], "1");
  EXPECT_EQ(servers[0]["ISSMTP"], "0");
  EXPECT_EQ(servers[1]["USE"], "0");
  EXPECT_EQ(servers[1]["ISSMTP"], "1");

  // Only an SMTP server of the list can be the default.
  auto r = cli("set-smtp-server pop.example.test");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Please select a SMTP server to be a default SMTP server !\n");
  EXPECT_EQ(setup("SMTP"), "");
  EXPECT_EQ(cli("set-smtp-server smtp.example.test").status, 0);
  EXPECT_EQ(setup("SMTP"), "smtp.example.test");

  EXPECT_EQ(cli("set-host-name pc-42").status, 0);
  EXPECT_EQ(setup("HostName"), "pc-42");
}

// A refused host name says why and leaves System.ini as it was.
TEST_F(MailCli, RefusedHostNameChangesNothing) {
  ASSERT_EQ(cli("set-host-name pc-42").status, 0);
  const std::string before = testsupport::readFile(site.folder() + "System.ini");
  const std::pair<const char*, const char*> cases[] = {
      {"\"$(printf 'pc\\nnext')\"", "line break"},
      {"''", "empty"},
  };
  for (const auto& [arg, why] : cases) {
    auto r = run(site.folder() + "parcelink-cli set-host-name " + arg + " 2>&1");
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_NE(r.out.find(why), std::string::npos) << arg << ": " << r.out;
    EXPECT_EQ(testsupport::readFile(site.folder() + "System.ini"), before) << arg;
  }
}

// The password given on standard input never shows in the process list.
TEST_F(MailCli, AddMailServerReadsThePasswordFromStandardInput) {
  EXPECT_EQ(run("printf 'pass word\\r\\nnext line\\n' | " + site.folder() +
                "parcelink-cli add-mail-server pop.example.test ann --password-stdin --pop3")
                .status,
            0);
  auto servers = rows(site.data(), "MailServer.DAT");
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0]["ACCOUNT"], "ann");
  EXPECT_EQ(servers[0]["PASSWORD"], "pass word");
  EXPECT_EQ(servers[0]["ISPOP3"], "1");

  // No line at all: nothing is added.
  auto r = testsupport::runCommand(site.folder() + "parcelink-cli add-mail-server pop.b.test bob --password-stdin "
                                   "</dev/null",
                                   true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("the password was not given on standard input"), std::string::npos) << r.out;
  EXPECT_EQ(rows(site.data(), "MailServer.DAT").size(), 1u);
  // A password on the command line as well is one too many.
  EXPECT_EQ(cli("add-mail-server pop.c.test carol pw --password-stdin </dev/null").status, 2);

  auto help = run(site.folder() + "parcelink-cli --help");
  EXPECT_NE(help.out.find("add-mail-server HOST ACCOUNT --password-stdin|PASSWORD"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("use --password-stdin"), std::string::npos) << help.out;
}

TEST_F(MailCli, SendingWithoutAServerStopsWithTheWarning) {
  auto r = cli("send-mails");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Please set a SMTP server!\n");
}

TEST_F(MailCli, BackupMovesFinishedMails) {
  appendRow(site.data(), "InBox.DAT", {{"Title", "done"}, {"MailNote", "x"}});
  appendRow(site.data(), "InBox.DAT", {{"Title", "waiting"}});
  EXPECT_EQ(cli("backup-mail inbox").status, 0);
  EXPECT_EQ(rows(site.data(), "InBox.DAT").size(), 1u);
  EXPECT_EQ(rows(site.backup(), "InBox.DAT").size(), 1u);
  auto r = cli("process");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace

namespace {

// A server that failed makes send-mails and receive-mails end with 1 and
// name the host and the cause on standard error; the window's message
// still comes first, on standard output.
class MailCliFailures : public MailCli {
 protected:
  Outcome both(const std::string& args) { return testsupport::runCommand(site.folder() + "parcelink-cli " + args, true); }
  void addServer(const std::string& host, const std::string& account, const std::string& password,
                 const std::string& flags) {
    auto r = both("add-mail-server " + host + " " + account + " --password-stdin " + flags + " <<'EOF'\n" + password +
                  "\nEOF");
    ASSERT_EQ(r.status, 0) << r.out;
  }
};

TEST_F(MailCliFailures, AClosedPortFailsSendingAndReceivingWithTheReason) {
  addServer("127.0.0.1:9", "ann", "pw", "--pop3");
  addServer("127.0.0.1:9", "ann", "pw", "--smtp --unused");
  ASSERT_EQ(cli("set-smtp-server 127.0.0.1:9").status, 0);
  appendRow(site.data(), "OutBox.DAT", {{"Title", "waiting"}, {"ToAddr", "x@example.test"}});
  struct Case {
    const char* command;
    const char* said;
  } cases[] = {{"receive-mails", "Receive finish! No mail received!\n"}, {"send-mails", "Send mail fail\n"}};
  for (const auto& c : cases) {
    auto r = both(c.command);
    EXPECT_EQ(r.status, 1) << c.command << ": " << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << c.command << ": " << r.out;
    EXPECT_NE(r.out.find("parcelink-cli: 127.0.0.1:9: cannot reach the server"), std::string::npos)
        << c.command << ": " << r.out;
  }
  EXPECT_EQ(rows(site.data(), "OutBox.DAT").size(), 1u) << "the mail waits for the next send";
}

TEST_F(MailCliFailures, AWrongPasswordFailsTheReceive) {
  REQUIRE_MAIL_SERVERS();
  const auto& s = mailtest::servers();
  const std::string wrong = "not-" + s.passwords.at("ivan");
  addServer(s.pop3, "ivan", wrong, "--pop3");
  auto r = both("receive-mails");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("Receive finish! No mail received!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("parcelink-cli: " + s.pop3 + ": the server refused the login of ivan"), std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find(wrong), std::string::npos) << "a password is never printed";
}

// Mails stored before the connection broke off count, and the run still
// failed: what was not deleted on the server is fetched again next time.
TEST_F(MailCliFailures, AFetchCutOffAfterSomeMailsIsAFailureToo) {
  REQUIRE_MAIL_SERVERS();
  const auto& s = mailtest::servers();
  mailtest::emptyMailbox("ivan");
  for (int i = 1; i <= 5; ++i)
    mailtest::deliverRaw("ivan", "From: s@example.test\r\nSubject: mail " + std::to_string(i) + "\r\n\r\nhello\r\n");
  Outcome r;
  std::string host;
  {
    mailtest::CuttingProxy proxy(s.pop3Port(), 3, 0);
    host = proxy.address();
    addServer(host, "ivan", s.passwords.at("ivan"), "--pop3");
    r = both("receive-mails");
  }
  mailtest::emptyMailbox("ivan");
  EXPECT_EQ(r.status, 1) << r.out;
  const size_t stored = rows(site.data(), "InBox.DAT").size();
  EXPECT_GE(stored, 1u);
  EXPECT_NE(r.out.find("Receive success! Receive " + std::to_string(stored) + " mails!\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("parcelink-cli: " + host + ": "), std::string::npos) << r.out;
}

}  // namespace

namespace {

// "exchange" as a timer runs it: one summary line, and an exit status that
// says whether every step went well.
class ExchangeCli : public MailCli {
 protected:
  Outcome cliWithErrors(const std::string& args) {
    return testsupport::runCommand(site.folder() + "parcelink-cli " + args, true);
  }
};

}  // namespace

TEST_F(ExchangeCli, UsageAndSetUpErrorsExitWithTwo) {
  for (const char* args : {"exchange now", "exchange --wait", "exchange --wait soon", "exchange --wait -1"})
    EXPECT_EQ(cli(args).status, 2) << args;
  // The received attachments folder is part of the set-up.
  data::Config(site.folder() + "System.ini").writeString("System", "RcvTSDir", "");
  auto r = cliWithErrors("exchange");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("RcvTSDir"), std::string::npos) << r.out;
}

TEST_F(ExchangeCli, SummaryLineAndAFailedServerNamedWithItsReason) {
  // Nothing to send, no server: all went well, nothing happened.
  auto r = cliWithErrors("exchange");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "exchange: 0 sent, 0 received, 0 loaded, 0 failed\n");

  // A 60-character host that cannot be reached: named whole, with the reason.
  const std::string host = "imaps://no-such-host-of-a-big-mail-provider.invalid.exampl:1";
  ASSERT_EQ(host.size(), 60u);
  EXPECT_EQ(cli("add-mail-server " + host + " purchasing@bigcompany.example secret-password --pop3").status, 0);
  r = cliWithErrors("exchange");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(host + ": cannot reach the server"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("exchange: 0 sent, 0 received, 0 loaded, 1 failed\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("secret-password"), std::string::npos) << "a password is never printed";
  r = cliWithErrors("receive-mails");
  EXPECT_NE(r.out.find(host + ": cannot reach the server"), std::string::npos) << r.out;
}

TEST_F(ExchangeCli, WaitsForTheInstallationThenSaysSo) {
  data::OperationLock held(site.data());  // the mail box window at work, say
  // The lock is per process: another process must wait for it.
  auto r = cliWithErrors("exchange --wait 1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(data::kBusyMessage), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("waited 1 s"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("exchange: 0 sent"), std::string::npos) << r.out;
}
