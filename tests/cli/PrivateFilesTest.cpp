// An installation is its owner's alone: setup makes it so, a second setup
// makes a loose one so again, and what the programs write later follows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/Config.h"
#include "data/Installation.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

const std::string kBin = PARCELINK_BIN_DIR;
constexpr fs::perms kOthers = fs::perms::group_all | fs::perms::others_all;

fs::perms modeOf(const fs::path& p) { return fs::symlink_status(p).permissions() & fs::perms::all; }

// Every file and folder of the installation that group or others may use.
std::vector<std::string> notPrivate(const fs::path& folder) {
  std::vector<std::string> out;
  if ((modeOf(folder) & kOthers) != fs::perms::none) out.push_back("./");
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_symlink()) continue;
    if ((modeOf(e.path()) & kOthers) != fs::perms::none) out.push_back(e.path().lexically_relative(folder).string());
  }
  return out;
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's own umask would let others read what it makes: the programs
    // must not rely on the caller's.
    oldMask_ = ::umask(022);
    ASSERT_EQ(setup().status, 0);
  }
  void TearDown() override { ::umask(oldMask_); }
  testsupport::Outcome setup() { return testsupport::runCommand(kBin + "/parcelink-setup " + inst.string(), true); }

  TempDir dir;
  fs::path inst = dir / "Parcelink";

 private:
  mode_t oldMask_ = 0;
};

TEST_F(PrivateFiles, SetupMakesFoldersFilesAndProgramsPrivate) {
  EXPECT_EQ(notPrivate(inst), std::vector<std::string>{});
  for (const char* sub : {"", "Data", "Backup", "tmpin", "tmpout"}) EXPECT_EQ(modeOf(inst / sub), fs::perms::owner_all) << sub;
  for (const char* file : {"System.ini", "Data/Client.DAT", "Backup/OutBox.DAT", "Help/Index.htm"})
    EXPECT_EQ(modeOf(inst / file), fs::perms::owner_read | fs::perms::owner_write) << file;
  for (const std::string& program : data::programFiles())
    EXPECT_EQ(modeOf(inst / program), fs::perms::owner_all) << program << ": still runs for its owner";
}

TEST_F(PrivateFiles, ASecondSetupTightensALooseInstallationAndOnlyIt) {
  // Received attachments moved to a folder of their own inside.
  data::Config(inst / "System.ini").writeString("System", "RcvTSDir", "Received/");
  fs::create_directory(inst / "Received");
  testsupport::writeFile(inst / "Received/offer.xml", "<x/>");
  testsupport::writeFile(inst / "Data/offer.tmp", "x");
  // What is not the installation's keeps its mode, and so does a link's target.
  testsupport::writeFile(inst / "notes.txt", "mine");
  testsupport::writeFile(dir / "elsewhere.txt", "theirs");
  fs::create_symlink(dir / "elsewhere.txt", inst / "tmpin/link.txt");
  for (const auto& e : fs::recursive_directory_iterator(inst))
    if (!e.is_symlink())
      fs::permissions(e.path(), e.is_directory() ? fs::perms::all & ~fs::perms::others_write : fs::perms(0644));
  fs::permissions(inst, fs::perms(0755));
  fs::permissions(dir / "elsewhere.txt", fs::perms(0644));

  auto again = setup();
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_NE(again.out.find("made private"), std::string::npos) << again.out;
  std::vector<std::string> loose = notPrivate(inst);
  EXPECT_EQ(loose, std::vector<std::string>{"notes.txt"});
  EXPECT_EQ(modeOf(inst / "Received"), fs::perms::owner_all);
  EXPECT_EQ(modeOf(inst / "Received/offer.xml"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(modeOf(dir / "elsewhere.txt"), fs::perms(0644));
  for (const std::string& program : data::programFiles())
    EXPECT_EQ(modeOf(inst / program), fs::perms::owner_all) << program << ": replaced by setup, and runs";

  // Once private, a further setup finds nothing to change.
  auto third = setup();
  EXPECT_EQ(third.out.find("made private"), std::string::npos) << third.out;
}

TEST_F(PrivateFiles, WhatTheProgramsWriteLaterIsPrivateToo) {
  const fs::path out = dir / "clients.csv";
  auto r = testsupport::runCommand((inst / "parcelink-cli").string() + " export Client " + out.string(), true);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(modeOf(out), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
