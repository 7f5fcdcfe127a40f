// The registered mail commands and backup-document of parcelink-cli, run as a
// user runs them: arguments, exit status, what they print and what they write.
#include <gtest/gtest.h>

#include "mail/core/MailCoreSupport.h"
#include "support/Command.h"
#include "support/Installed.h"

namespace {

using mailcore::Row;
using testsupport::Outcome;

// Each test runs the installed parcelink-cli against a fresh installation that has one client, C1.
class RegmailCli : public ::testing::Test {
 protected:
  void SetUp() override {
    mailcore::appendRow(data(), "Client.DAT", {{"I_CODE", "C1"}, {"I_NAME", "Own Co"}, {"U_CODE", "P1"}});
  }
  Outcome cli(const std::string& args) {
    // The program path is put in single quotes so that spaces in the installation folder survive
    // the shell.
    return testsupport::runCommand("'" + inst.folder() + "parcelink-cli' " + args, true);
  }
  std::string data() { return inst.folder() + "Data/"; }
  std::vector<Row> rows(const std::string& t) { return mailcore::rows(data(), t); }
  std::vector<Row> backupRows(const std::string& t) { return mailcore::rows(inst.folder() + "Backup/", t); }
  // Trailing newlines are dropped, then the text after the last newline is taken: "Made\n7\n"
  // gives "7". The tests read a new entry's number this way.
  static std::string lastLine(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s.substr(s.rfind('\n') == std::string::npos ? 0 : s.rfind('\n') + 1);
  }

  testsupport::Installed inst{{.withPrograms = true}};
};

// Missing or extra arguments, a flag without its value and an unknown document kind all exit with
// 2; an I_No that does not exist exits with 1 and names the number. Neither case writes rows.
TEST_F(RegmailCli, UsageErrorsWriteNothing) {
  for (const char* args : {"new-regmail", "new-regmail --title x", "new-regmail C1 --title", "new-regmail C1 --cc x",
                           "copy-regmail", "send-regmail 1 2", "backup-regmail", "backup-document sales",
                           "backup-document other 1"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(cli(args).status, 2);
  }
  Outcome none = cli("send-regmail 99");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.out.find("No registered mail with I_No = 99"), std::string::npos) << none.out;
  EXPECT_TRUE(rows("MailRegu.DAT").empty());
  EXPECT_TRUE(rows("OutBox.DAT").empty());
}

TEST_F(RegmailCli, NewCopyUpdateSendAndBackUpAnEntry) {
  // The remark is passed in single quotes so that it reaches the program as one argument.
  Outcome made = cli("new-regmail C1 --title Hello --remark 'two\nlines'");
  ASSERT_EQ(made.status, 0) << made.out;
  const std::string no = lastLine(made.out);
  Outcome copied = cli("copy-regmail " + no);
  ASSERT_EQ(copied.status, 0) << copied.out;
  const std::string copy = lastLine(copied.out);
  EXPECT_GT(std::stoi(copy), std::stoi(no));
  auto entries = rows("MailRegu.DAT");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["I_TITLE"], "Hello");
  EXPECT_EQ(entries[1]["I_REMARK"], "two\nlines");
  // entries[1] is the copy: it keeps the title and the two-line remark, but MAIL is empty.
  EXPECT_EQ(entries[1]["MAIL"], "");

  // A new code is asked about; --yes makes it, and Upd Client adds the client.
  EXPECT_EQ(cli("new-regmail C9").status, 1);
  Outcome fresh = cli("--yes new-regmail C9");
  ASSERT_EQ(fresh.status, 0) << fresh.out;
  EXPECT_EQ(cli("update-client-regmail " + lastLine(fresh.out)).status, 0);
  EXPECT_EQ(rows("Client.DAT").size(), 2u);

  Outcome sent = cli("send-regmail " + no);
  EXPECT_EQ(sent.status, 0) << sent.out;
  EXPECT_NE(sent.out.find("I_No = " + no + " is Ready for Sending in OutBox"), std::string::npos);
  EXPECT_EQ(rows("OutBox.DAT").size(), 1u);
  // --yes confirms the backup, which moves the entry and its one send log row; the copy and the C9
  // entry stay in Data, leaving two rows.
  Outcome backed = cli("--yes backup-regmail " + no);
  EXPECT_EQ(backed.status, 0) << backed.out;
  EXPECT_EQ(backupRows("MailRegu.DAT").size(), 1u);
  EXPECT_EQ(backupRows("LSndRec.DAT").size(), 1u);
  EXPECT_EQ(rows("MailRegu.DAT").size(), 2u);
}

TEST_F(RegmailCli, SendRefusesAnAttachmentThatIsGone) {
  // The file is never created, so the stored attachment path does not exist.
  const std::string file = inst.folder() + "letter.txt";
  mailcore::appendRow(data(), "MailRegu.DAT", {{"I_NO", "5"}, {"I_CODE", "C1"}, {"I_ATTACH", file}});
  // The send fails with status 1, names the missing file and writes neither an OutBox row nor a
  // log row; new-regmail with the same path also fails, leaving the one stored entry.
  Outcome r = cli("send-regmail 5");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(file), std::string::npos) << r.out;
  EXPECT_TRUE(rows("OutBox.DAT").empty());
  EXPECT_TRUE(rows("LSndRec.DAT").empty());
  EXPECT_EQ(cli("new-regmail C1 --attach " + file).status, 1);
  EXPECT_EQ(rows("MailRegu.DAT").size(), 1u);
}

TEST_F(RegmailCli, BackupDocumentMovesASalesDocument) {
  mailcore::appendRow(data(), "CQuo.DAT", {{"I_NO", "12"}, {"I_CODE", "C1"}});
  mailcore::appendRow(data(), "CQuosub.DAT", {{"I_NO", "12"}, {"I_NUM", "1"}});
  // Without --yes the confirmation is answered No, so the command exits with 1; with --yes the
  // header and its line move to Backup.
  EXPECT_EQ(cli("backup-document sales 12").status, 1) << "the question is answered No";
  Outcome r = cli("--yes backup-document sales 12");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Delete success !"), std::string::npos) << r.out;
  EXPECT_TRUE(rows("CQuo.DAT").empty());
  EXPECT_EQ(backupRows("CQuosub.DAT").size(), 1u);
}

}  // namespace
