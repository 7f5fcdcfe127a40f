// What the programs say about themselves: the version, and the command list
// the shell completion is made from, which must be the one --help shows.
#include <gtest/gtest.h>

#include <sstream>

#include "ParcelinkVersion.h"
#include "cli/Cli.h"
#include "master/MasterOperations.h"
#include "support/Command.h"

namespace {

const std::string kBin = PARCELINK_BIN_DIR;

TEST(ProgramInfo, CommandsListsEveryCommandOfHelpWithItsArguments) {
  std::ostringstream out, err, help;
  ASSERT_EQ(cli::run({"--commands"}, out, err), cli::Done);
  ASSERT_EQ(cli::run({"--help"}, help, err), cli::Done);
  std::istringstream lines(out.str());
  std::string line;
  for (const auto& c : cli::commands()) {
    ASSERT_TRUE(std::getline(lines, line)) << "missing " << c.name;
    EXPECT_EQ(line, c.name + "\t" + c.usage);
    EXPECT_NE(help.str().find("  " + c.name), std::string::npos) << c.name << " not in --help";
  }
  EXPECT_FALSE(std::getline(lines, line)) << "more than the table: " << line;
}

TEST(ProgramInfo, TablesAreTheNamesImportTakes) {
  std::ostringstream out, err;
  ASSERT_EQ(cli::run({"--tables"}, out, err), cli::Done);
  std::string want;
  for (const auto& t : master::csvTables()) want += t.substr(0, t.size() - 4) + "\n";
  EXPECT_EQ(out.str(), want);
  EXPECT_NE(want.find("Client\n"), std::string::npos);
}

TEST(ProgramInfo, EveryProgramAnswersHelpAndVersionWithoutAnInstallation) {
  // No display either: the manual pages are made from this at build time.
  for (const std::string program : {"parcelink-cli", "parcelink-setup", "parcelink"}) {
    const std::string run = "env -u DISPLAY -u WAYLAND_DISPLAY " + kBin + "/" + program;
    auto version = testsupport::runCommand(run + " --version", true);
    EXPECT_EQ(version.status, 0) << program;
    EXPECT_EQ(version.out, program + " " PARCELINK_VERSION "\n");
    auto help = testsupport::runCommand(run + " --help", true);
    EXPECT_EQ(help.status, 0) << program;
    EXPECT_NE(help.out.find("sage: " + program), std::string::npos) << help.out;
  }
}

}  // namespace
