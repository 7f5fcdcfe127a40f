// The command-line programs, run as a user runs them.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ConsolePrompt.h"
#include "data/Config.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

using testsupport::Outcome;

Outcome run(const std::string& command) { return testsupport::runCommand(command); }

const std::string kBin = PARCELINK_BIN_DIR;

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    auto setup = run(kBin + "/parcelink-setup --quiet " + dir.path().string());
    ASSERT_EQ(setup.status, 0) << setup.out;
  }
  // The copy inside the installation, which finds its folder by itself.
  Outcome cli(const std::string& args) { return run((dir / "parcelink-cli").string() + " " + args); }
  TempDir dir;
};

TEST_F(Cli, CheckOnAFreshInstallationSaysNothing) {
  auto r = cli("check");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

TEST_F(Cli, CheckReportsWhatStartUpWouldSay) {
  {
    data::Config ini(dir / "System.ini");
    ini.writeString("System", "DataDir", (dir / "Data").string());
  }
  auto r = cli("check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Set IniFile error!\n");

  std::filesystem::remove(dir / "System.ini");
  r = cli("check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Can Not Find System.ini in the Default Directory\n");
}

TEST_F(Cli, FolderOptionPointsAtAnotherInstallation) {
  TempDir empty;
  EXPECT_EQ(cli("--folder " + empty.path().string() + " check").status, 1);
  EXPECT_EQ(run(kBin + "/parcelink-cli --folder " + dir.path().string() + " check").status, 0);
}

TEST_F(Cli, UsageErrorsExitWithTwo) {
  for (const char* args : {"", "no-such-command", "--folder", "--yes"})
    EXPECT_EQ(cli(args).status, 2) << "'" << args << "'";
  EXPECT_EQ(run(kBin + "/parcelink-setup").status, 2);
}

TEST(ConsolePrompt, CarriageReturnsBreakLinesAndFlagsAnswer) {
  std::ostringstream out;
  cli::ConsolePrompt yes(out, data::Answer::Yes);
  yes.message(data::MsgKind::Information, "one\rtwo\r\nthree");
  EXPECT_EQ(out.str(), "one\ntwo\nthree\n");
  EXPECT_EQ(yes.ask(data::MsgKind::Confirmation, "Sure?", data::Buttons::YesNo), data::Answer::Yes);
  EXPECT_EQ(yes.ask(data::MsgKind::Confirmation, "Go?", data::Buttons::OkCancel), data::Answer::Ok);
  cli::ConsolePrompt none(out, data::Answer::No);
  EXPECT_EQ(none.ask(data::MsgKind::Warning, "Sure?", data::Buttons::YesNoCancel), data::Answer::No);
  EXPECT_EQ(yes.shown(), 3);
}

}  // namespace
