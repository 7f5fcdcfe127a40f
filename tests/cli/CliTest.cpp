// The command-line programs, run as a user runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "cli/ConsolePrompt.h"
#include "data/Config.h"
#include "data/OperationLock.h"
#include "store/Connection.h"
#include "store/Table.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

using testsupport::Outcome;

Outcome run(const std::string& command) { return testsupport::runCommand(command); }

const std::string kBin = PARCELINK_BIN_DIR;

class Cli : public ::testing::Test {
 protected:
  // Each test starts from a fresh installation made quietly in its own temporary folder; a failed
  // setup stops the test and shows setup's output.
  void SetUp() override {
    auto setup = run(kBin + "/parcelink-setup --quiet " + dir.path().string());
    ASSERT_EQ(setup.status, 0) << setup.out;
  }
  // The copy inside the installation, which finds its folder by itself.
  Outcome cli(const std::string& args) { return run((dir / "parcelink-cli").string() + " " + args); }
  TempDir dir;
};

// A healthy installation gives status 0 and no output at all, so any line that check prints
// reports a problem.
TEST_F(Cli, CheckOnAFreshInstallationSaysNothing) {
  auto r = cli("check");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

// Lines of a command's output.
std::vector<std::string> lines(const std::string& out) {
  // Splits on '\n' with getline, so a final newline adds no empty line: "a\nb\n" gives two lines.
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

TEST_F(Cli, CheckPrintsEachProblemOnALineNamingWhatIsAtFault) {
  // Three faults at once: an emptied quotation table, a stray copy in Backup, and a DataDir entry
  // in System.ini. The expected order is DataDir first, then the Data table, then the Backup file.
  std::filesystem::resize_file(dir / "Data/CQuo.DAT", 0);
  std::filesystem::copy_file(dir / "Data/COrd.DAT", dir / "Backup/COrdsub.DAT",
                             std::filesystem::copy_options::overwrite_existing);
  data::Config(dir / "System.ini").writeString("System", "DataDir", (dir / "Data").string());
  auto r = cli("check");
  EXPECT_EQ(r.status, 1);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 3u) << r.out;
  EXPECT_NE(out[0].find("DataDir"), std::string::npos) << out[0];
  EXPECT_NE(out[1].find((dir / "Data/CQuo.DAT").string()), std::string::npos) << out[1];
  EXPECT_NE(out[2].find((dir / "Backup/COrdsub.DAT").string()), std::string::npos) << out[2];

  // Without System.ini, check prints only this fixed message, although the other three faults are
  // still present.
  std::filesystem::remove(dir / "System.ini");
  r = cli("check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can Not Find System.ini in the Default Directory\n");
}

// Commands that need the tables stop with what start-up says, once.
TEST_F(Cli, BrokenWorkingTableStopsCommandsWithItsOwnMessage) {
  const auto file = dir / "Data/LUser.DAT";
  // Replaces the user table with a header line only. The single line printed must name that file,
  // and the generic ini message must not follow it.
  testsupport::writeFile(file, "USERCODE;USERNAME\n");
  auto r = cli("recalc sales 1");
  EXPECT_EQ(r.status, 1);
  auto out = lines(r.out);
  ASSERT_EQ(out.size(), 1u) << r.out;
  EXPECT_NE(out[0].find(file.string()), std::string::npos) << out[0];
  EXPECT_EQ(r.out.find("Set IniFile error!"), std::string::npos) << r.out;
}

TEST_F(Cli, MissingBackupFolderIsAWarningAndTheCommandStillWorks) {
  std::filesystem::remove_all(dir / "Backup");
  auto r = cli("--yes new-document sales --client C1 --category Quote");
  EXPECT_EQ(r.status, 0) << r.out;
  // The warning names the table and the missing Backup folder. find and rfind agreeing means
  // "cannot be opened" appears at most once; both are npos when it is absent.
  size_t first = r.out.find("LSndRec.DAT");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find((dir / "Backup/").string()), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cannot be opened"), r.out.rfind("cannot be opened")) << r.out;
}

TEST_F(Cli, FolderOptionPointsAtAnotherInstallation) {
  TempDir empty;
  // An empty folder holds no installation, so check fails with 1. The build's own program, pointed
  // at this installation with --folder, passes.
  EXPECT_EQ(cli("--folder " + empty.path().string() + " check").status, 1);
  EXPECT_EQ(run(kBin + "/parcelink-cli --folder " + dir.path().string() + " check").status, 0);
}

// A typed value that does not fit its field is refused whole, never cut: a
// cut host is another host.
TEST_F(Cli, TypedValuesLongerThanTheirFieldAreRefusedNamingFieldAndWidth) {
  struct Case {
    std::string args;
    const char* field;
    const char* width;
  };
  // Each value is one character over its field's width. The expected message quotes the field's
  // name and its width.
  const std::vector<Case> cases = {
      {"add-mail-server imaps://mail-server-of-a-large-provider.bigcompany.example:99 ann pw --smtp", "'Host'", "60"},
      {"add-mail-server mail.example.test purchasing-department-of-bigcompany-long@bigcompany.example.t pw", "'Account'", "60"},
      {"add-mail-server mail.example.test ann a-password-of-sixty-one-characters-is-refused-whole-not-cut-x", "'Password'", "60"},
      {"--yes new-document sales --client CLIENT-CODE-OF-21-CHR --category Quote", "'I_CODE'", "20"},
      {"--yes new-regmail C1 --title a-title-of-sixty-one-characters-is-refused-whole-not-cut-xxxx", "'I_TITLE'", "60"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto r = cli(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.field), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("at most ") + c.width + " characters"), std::string::npos) << r.out;
  }
  // After all the refusals, none of the tables checked here may hold a row.
  for (const char* file : {"MailServer.DAT", "CQuo.DAT", "GetI_No.DAT", "MailRegu.DAT"}) {
    store::Table t("reader");
    t.setDatabaseFolder(dir / "Data");
    t.setTableName(file);
    t.open();
    EXPECT_EQ(t.recordCount(), 0) << file;
  }
  // At the width, a value is taken as it is.
  EXPECT_EQ(cli("add-mail-server imaps://mail-server-of-a-large-provider.bigcompany.example:9 purchasing-department-of-bigcompany-long@bigcompany.example. pw").status, 0);
}

// Without the in-box table the program has no database folder; the command
// line has no settings dialog to open, so it says which file it looked for.
TEST_F(Cli, MissingInBoxTableIsNamed) {
  std::filesystem::remove(dir / "Data/InBox.DAT");
  auto r = cli("users");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find((dir / "Data/InBox.DAT").string() + " is missing"), std::string::npos) << r.out;
}

// A command that comes while another is writing waits for it and then says
// so, whatever table the other holds at that moment.
TEST_F(Cli, ASecondCommandSaysAnotherOperationIsRunning) {
  // Holds the operation lock and an exclusive write transaction on InBox while the command runs.
  // The rollback comes only after cli() returns, so the command meets both.
  data::OperationLock running((dir / "Data").string());
  auto writing = store::Connection::open(dir / "Data/InBox.DAT", "InBox");
  writing->exec("BEGIN EXCLUSIVE");
  auto r = cli("users");
  writing->exec("ROLLBACK");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(data::kBusyMessage), std::string::npos) << r.out;
  // The database's own lock wording must not reach the user; only the busy message does.
  EXPECT_EQ(r.out.find("locked by another"), std::string::npos) << r.out;
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  // A missing command, an unknown one, --folder without its value, --yes with no command, and an
  // extra argument after check are all usage errors.
  for (const char* args : {"", "no-such-command", "--folder", "--yes", "check extra"})
    EXPECT_EQ(cli(args).status, 2) << "'" << args << "'";
  EXPECT_EQ(run(kBin + "/parcelink-setup").status, 2);
}

// Latin-1 "café", a lone continuation byte, an overlong "/" and a surrogate:
// none is UTF-8, so none may reach a table.
TEST_F(Cli, ArgumentsThatAreNotUtf8AreRefusedNamingTheArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"caf\\351", "caf\\xE9"},
      {"\\200x", "\\x80x"},
      {"a\\300\\257", "a\\xC0\\xAF"},
      {"\\355\\240\\200", "\\xED\\xA0\\x80"},
  };
  for (const auto& [bytes, shown] : cases) {
    // The shell's printf turns the octal escapes into raw bytes, so the program receives them
    // unaltered. Arguments are counted from the command name: after add-mail-server and the host,
    // the account is argument 3.
    auto r = testsupport::runCommand((dir / "parcelink-cli").string() + " add-mail-server mail.example.test \"$(printf '" + bytes +
                     "')\" pw --pop3",
                 true);
    EXPECT_EQ(r.status, 2) << bytes;
    EXPECT_NE(r.out.find(std::string("argument 3 is not UTF-8 text: '") + shown + "'"), std::string::npos) << r.out;
  }
  // A multi-byte UTF-8 account passes the same check.
  EXPECT_EQ(cli("add-mail-server mail.example.test 買家 pw --pop3").status, 0) << "UTF-8 text is taken";
}

TEST(ConsolePrompt, CarriageReturnsBreakLinesAndFlagsAnswer) {
  std::ostringstream out;
  // Each prompt answers every question with its fixed answer, fitted to the buttons offered: Yes
  // gives Ok when only Ok and Cancel are shown.
  cli::ConsolePrompt yes(out, data::Answer::Yes);
  // A lone \r and a \r\n both end a line, and the message gets a closing newline.
  yes.message(data::MsgKind::Information, "one\rtwo\r\nthree");
  EXPECT_EQ(out.str(), "one\ntwo\nthree\n");
  EXPECT_EQ(yes.ask(data::MsgKind::Confirmation, "Sure?", data::Buttons::YesNo), data::Answer::Yes);
  EXPECT_EQ(yes.ask(data::MsgKind::Confirmation, "Go?", data::Buttons::OkCancel), data::Answer::Ok);
  cli::ConsolePrompt none(out, data::Answer::No);
  EXPECT_EQ(none.ask(data::MsgKind::Warning, "Sure?", data::Buttons::YesNoCancel), data::Answer::No);
  // shown() counts messages and questions alike: one message and two asks make 3.
  EXPECT_EQ(yes.shown(), 3);
}

}  // namespace
