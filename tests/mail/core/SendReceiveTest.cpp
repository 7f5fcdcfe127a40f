// "Send Mails" and "Receive Mails" around the mail library: the checks before
// the call, and what the program does with the tables after it. The library
// talks to a closed port here, so every call fails fast; the real exchange is
// in the end-to-end test.
#include <gtest/gtest.h>

#include "MailCoreSupport.h"

using namespace mailcore;

namespace {

// Nothing is expected to listen on this port, so every connection the library tries fails at once.
const char* kClosedPort = "127.0.0.1:9";

class SendMails : public ::testing::Test {
 protected:
  // Copies the site's settings and overrides only the SMTP server and host name.
  mail::SendReport send(const std::string& smtp, const std::string& host) {
    mail::MailSettings s = site.settings();
    s.smtpServer = smtp;
    s.hostName = host;
    return mail::sendMails(site.dm(), site.libs(), s);
  }
  Site site;
};

TEST_F(SendMails, RefusesWithoutServerOrHostNameAndNeverCallsTheLibrary) {
  // "SMTPLabel" counts as no server. With both values empty, the outcome is NoSmtpServer, so the
  // server check comes before the host name check.
  struct Case {
    const char* smtp;
    const char* host;
    mail::SendOutcome outcome;
    const char* message;
  } cases[] = {
      {"", "pc1", mail::SendOutcome::NoSmtpServer, "Please set a SMTP server!"},
      {"SMTPLabel", "pc1", mail::SendOutcome::NoSmtpServer, "Please set a SMTP server!"},
      {"", "", mail::SendOutcome::NoSmtpServer, "Please set a SMTP server!"},
      {"mail.example.test", "", mail::SendOutcome::NoHostName, "Please set a Host name!"},
  };
  // This row has a MailNote and would move to the backup after a send, so its staying put shows
  // the refusal comes before any table work.
  appendRow(site.data(), "OutBox.DAT", {{"ToAddr", "x@example.test"}, {"MailNote", "done"}});
  // Libraries that throw when used prove the library is never reached.
  data::Libraries unbound;  // a call would throw
  for (const auto& c : cases) {
    site.prompt.shown.clear();
    // The fields are positional: host name, SMTP server, then two empty values.
    mail::MailSettings s{c.host, c.smtp, "", ""};
    auto report = mail::sendMails(site.dm(), unbound, s);
    EXPECT_EQ(report.outcome, c.outcome) << c.smtp << "/" << c.host;
    EXPECT_EQ(site.prompt.texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(site.prompt.shown.at(0).kind, data::MsgKind::Warning);
  }
  EXPECT_EQ(site.rows("OutBox.DAT").size(), 1u) << "nothing moves when nothing was sent";
}

TEST_F(SendMails, AfterAFailedSendFinishedRowsStillMoveAndTheCurrentRowIsStamped) {
  // Three rows: one without a note stays; a row with a stamp in MailNote and a row with SendFlag
  // "1" both count as finished.
  appendRow(site.data(), "OutBox.DAT", {{"Title", "waiting"}, {"ToAddr", "x@example.test"}});
  appendRow(site.data(), "OutBox.DAT", {{"Title", "sent by hand"}, {"MailNote", "20240101_00:00:00_0000"}});
  appendRow(site.data(), "OutBox.DAT", {{"Title", "flagged"}, {"SendFlag", "1"}});
  site.dm().OutBox.refresh();
  // The cursor row is the one that gets stamped with the current user code when it moves.
  site.dm().OutBox.last();  // the user stands on the flagged row
  site.dm().CurrentUserCode = "0007";

  auto report = send(kClosedPort, "pc1");
  EXPECT_EQ(report.outcome, mail::SendOutcome::Failed);
  EXPECT_EQ(site.prompt.texts(), std::vector<std::string>{"Send mail fail"});
  EXPECT_EQ(site.prompt.shown.at(0).kind, data::MsgKind::Plain);
  // Worked count: "sent by hand" plus "flagged" gives 2, even though the send itself failed.
  EXPECT_EQ(report.moved, 2);

  auto left = site.rows("OutBox.DAT");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["TITLE"], "waiting");
  EXPECT_EQ(left[0]["MAILNOTE"], "");
  auto backed = site.backupRows("OutBox.DAT");
  ASSERT_EQ(backed.size(), 2u);
  EXPECT_EQ(backed[0]["TITLE"], "sent by hand");
  EXPECT_EQ(backed[1]["TITLE"], "flagged");
  // The stamp has the form date_time_usercode, ending here in "_0007".
  EXPECT_TRUE(backed[1]["MAILNOTE"].ends_with("_0007"));
  // Afterwards the OutBox dataset is unfiltered and shows only the row that is still waiting.
  EXPECT_TRUE(site.dm().OutBox.filter().empty() || !site.dm().OutBox.filtered());
  EXPECT_EQ(site.dm().OutBox.recordCount(), 1);
}

// An empty OutBox still reaches the library and reports Sent.
TEST_F(SendMails, EmptyOutBoxStillAsksTheLibrary) {
  // Nothing waits: the library has nothing to fail on and reports success.
  EXPECT_EQ(send(kClosedPort, "pc1").outcome, mail::SendOutcome::Sent);
  EXPECT_EQ(site.prompt.texts(), std::vector<std::string>{"Send mail success"});
  EXPECT_EQ(site.prompt.shown.at(0).kind, data::MsgKind::Plain);
}

class ReceiveMails : public ::testing::Test {
 protected:
  Site site;
};

TEST_F(ReceiveMails, PollsOnlyServersInUseAndSaysNothingCame) {
  // The fourth field marks a server as in use. bob's is false, so he is never polled, while
  // carol's further false flags do not stop her poll.
  mail::addMailServer(site.dm(), {"127.0.0.1:9", "ann", "pw", true});
  mail::addMailServer(site.dm(), {"127.0.0.2:9", "bob", "pw", false});
  mail::addMailServer(site.dm(), {"127.0.0.3:9", "carol", "pw", true, false, false});
  std::vector<std::string> shown;
  auto report = mail::receiveMails(site.dm(), site.libs(), site.settings(),
                                   [&](const std::string& host) { shown.push_back(host); });
  EXPECT_EQ(shown, (std::vector<std::string>{"127.0.0.1:9", "127.0.0.3:9"}));
  ASSERT_EQ(report.polls.size(), 2u);
  // A failed poll reports a negative result; with no mail, the total stays 0.
  EXPECT_LT(report.polls[0].result, 0);
  EXPECT_EQ(report.total, 0);
  EXPECT_EQ(site.prompt.texts(), std::vector<std::string>{"Receive finish! No mail received!"});
  EXPECT_EQ(site.prompt.shown.at(0).kind, data::MsgKind::Plain);
}

TEST_F(ReceiveMails, RowsFromTheCursorOnGetTheUserCode) {
  appendRow(site.data(), "InBox.DAT", {{"Title", "before"}});
  appendRow(site.data(), "InBox.DAT", {{"Title", "current"}});
  appendRow(site.data(), "InBox.DAT", {{"Title", "own code"}, {"UserCode", "U1"}});
  appendRow(site.data(), "InBox.DAT", {{"Title", "new"}});
  auto& in = site.dm().InBox;
  in.refresh();
  // The cursor stands on the second row. Rows from the cursor onward with an empty UserCode get
  // "0003", rows before it and rows with their own code keep theirs: "", "0003", "U1", "0003".
  in.first();
  in.next();
  site.dm().CurrentUserCode = "0003";
  mail::receiveMails(site.dm(), site.libs(), site.settings());  // no servers at all
  EXPECT_EQ(site.prompt.texts(), std::vector<std::string>{"Receive finish! No mail received!"});
  auto r = site.rows("InBox.DAT");
  EXPECT_EQ(r[0]["USERCODE"], "");
  EXPECT_EQ(r[1]["USERCODE"], "0003");
  EXPECT_EQ(r[2]["USERCODE"], "U1");
  EXPECT_EQ(r[3]["USERCODE"], "0003");
}

// A run whose deadline has passed calls no further server; each one it left
// is a failure with the reason, and the Part's messages still show.
TEST(RunPastItsDeadline, StartsNoServerAndSaysSoForEach) {
  Site site;
  mail::addMailServer(site.dm(), {"pop.a.test", "ann", "pw", true});
  mail::addMailServer(site.dm(), {"pop.b.test", "bob", "pw", true});
  mail::MailSettings s = site.settings();
  s.smtpServer = "smtp.a.test";
  // A 60-second limit on a run that started 61 seconds ago, so the deadline has already passed.
  s.runTimeLimit = 60;
  const mail::RunLimits late(s, mail::RunLimits::Clock::now() - std::chrono::seconds(61));
  data::Libraries unbound;  // a call would throw

  std::vector<std::string> polled, failed;
  auto received = mail::receiveMails(
      site.dm(), unbound, s, late, [&](const std::string& host) { polled.push_back(host); },
      [&](const std::string& why) { failed.push_back(why); });
  EXPECT_TRUE(polled.empty());
  const std::vector<std::string> reasons = {"pop.a.test: the run's time limit passed",
                                            "pop.b.test: the run's time limit passed"};
  // Each skipped server becomes a failure named "host: the run's time limit passed", in the order
  // the servers were added, both in the report and through the callback.
  EXPECT_EQ(received.failures(), reasons);
  EXPECT_EQ(failed, reasons);

  appendRow(site.data(), "OutBox.DAT", {{"Title", "waiting"}, {"ToAddr", "x@example.test"}});
  auto sent = mail::sendMails(site.dm(), unbound, s, late);
  EXPECT_EQ(sent.outcome, mail::SendOutcome::Failed);
  EXPECT_EQ(sent.why, "smtp.a.test: the run's time limit passed");
  // Prompts accumulate in order: the receive message, then the send failure.
  EXPECT_EQ(site.prompt.texts(), (std::vector<std::string>{"Receive finish! No mail received!", "Send mail fail"}));
  EXPECT_EQ(site.rows("OutBox.DAT").size(), 1u) << "the waiting mail stays for the next run";
}

}  // namespace
