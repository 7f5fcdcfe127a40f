// parcelink-cli's user commands, run as a user runs them.
#include <gtest/gtest.h>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using testsupport::Outcome;

// Folder of the built programs; each test's installation is made from here.
const std::string kBin = PARCELINK_BIN_DIR;

// Each test starts from a fresh installation.
class UsersCli : public ::testing::Test {
 protected:
  void SetUp() override {
    auto setup = testsupport::runCommand(kBin + "/parcelink-setup --quiet " + dir.path().string());
    ASSERT_EQ(setup.status, 0) << setup.out;
  }
  // `input` is fed to standard input.
  Outcome cli(const std::string& args, const std::string& input = "") {
    return testsupport::runCommand("printf '" + input + "' | " + (dir / "parcelink-cli").string() + " " + args,
                                   true);
  }
  testsupport::TempDir dir;
};

TEST_F(UsersCli, AddListAndDeleteWithoutEverShowingThePassword) {
  // Without --password-stdin the password is read twice; with it, once. Codes are stored in upper
  // case, so "ab1" becomes AB1.
  EXPECT_EQ(cli("add-user ab1 Ann", "s3cr\\ns3cr\\n").status, 0);
  EXPECT_EQ(cli("add-user CD2 'Carl C' --password-stdin", "pw\\n").status, 0);
  auto list = cli("users");
  EXPECT_EQ(list.status, 0);
  // Only the first user, AB1, gets "Supervisor" in the third column.
  EXPECT_EQ(list.out, "AB1\tAnn\tSupervisor\nCD2\tCarl C\t\n");

  // Without --yes the question is printed and cancelled, with status 1, and the user stays.
  auto no = cli("delete-user cd2");
  EXPECT_EQ(no.status, 1) << "the question defaults to Cancel";
  EXPECT_EQ(no.out, "Are You Sure ?\n");
  EXPECT_EQ(cli("--yes delete-user cd2").status, 0);
  EXPECT_EQ(cli("users").out, "AB1\tAnn\tSupervisor\n");
  EXPECT_EQ(cli("users").out.find("s3cr"), std::string::npos);
}

TEST_F(UsersCli, RefusalsPrintTheFormsMessagesAndAddNothing) {
  ASSERT_EQ(cli("add-user AB1 Ann --password-stdin", "x\\n").status, 0);
  struct Case {
    std::string args, input, message;
  } cases[] = {
      {"add-user ab1 Again", "x\\nx\\n", "User Code ditto!!,Please new Input\n"},
      {"add-user 0000 Zero", "x\\nx\\n", "User Code ditto!!,Please new Input\n"},
      {"add-user \"\" Blank", "x\\nx\\n", "User Code disenable blank\n"},
      {"add-user NEW New", "x\\ny\\n", "Password Error!!Please new Input\n"},
      {"add-user NEW New", "x\\n", "add-user: the password was not given on standard input\n"},
      {"--yes delete-user ZZ", "", "User Code Error\n"},
  };
  for (const auto& c : cases) {
    auto r = cli(c.args, c.input);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, c.message) << c.args;
  }
  auto tooLong = cli("add-user ABCDE Long --password-stdin", "x\\n");
  EXPECT_EQ(tooLong.status, 1);
  // A code too long is refused with a message naming the USERCODE field.
  EXPECT_NE(tooLong.out.find("USERCODE"), std::string::npos) << tooLong.out;
  // A password is refused without being printed to the terminal.
  auto longPassword = cli("add-user NEW New --password-stdin", "secret1\\n");
  EXPECT_EQ(longPassword.status, 1);
  EXPECT_NE(longPassword.out.find("USERPASS"), std::string::npos) << longPassword.out;
  // The password is refused as too long without its text appearing in the output.
  EXPECT_EQ(longPassword.out.find("secret"), std::string::npos) << longPassword.out;
  EXPECT_EQ(cli("users").out, "AB1\tAnn\tSupervisor\n");
  // A missing name is a usage error, status 2.
  EXPECT_EQ(cli("add-user OnlyCode").status, 2);
}

}  // namespace
