// Installations made by the programs the package installs: launchers of the
// package's programs and links to its libraries, so that an upgrade reaches
// them and their data stays put; and which installation a program works on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/FirstStart.h"
#include "data/Installation.h"
#include "data/ProgramFolder.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::runCommand;
using testsupport::TempDir;

const std::string kBin = PARCELINK_BIN_DIR;

std::string shellArg(const fs::path& p) {
  std::string q = "'";
  for (char c : p.string()) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The package's layout, /usr/bin and the private library folder, under `root`,
// holding the programs and libraries of this build.
struct FakePackage {
  explicit FakePackage(const fs::path& root) : bin(root / "usr/bin"), libs(bin / data::packagedLibraryFolder()) {
    fs::create_directories(bin);
    fs::create_directories(libs);
    for (const char* program : {"parcelink-cli", "parcelink-setup"}) fs::copy_file(kBin + "/" + program, bin / program);
    for (const char* lib : {"libparcelink-engine.so", "libparcelink-mailbox.so"}) fs::copy_file(kBin + "/" + lib, libs / lib);
  }
  fs::path bin, libs;
};

// Sets an environment variable for one test, or unsets it (nullptr).
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_.empty() ? ::unsetenv(name_) : ::setenv(name_, old_.c_str(), 1); }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// The mail library loads through the installation: it tries the (closed)
// server and names it, which an unloaded library could not.
void expectMailLibraryAnswers(const fs::path& cli) {
  auto add = runCommand("echo pw | " + shellArg(cli) + " add-mail-server 127.0.0.1:9 ann --password-stdin --pop3", true);
  ASSERT_EQ(add.status, 0) << add.out;
  auto receive = runCommand(shellArg(cli) + " receive-mails", true);
  EXPECT_NE(receive.out.find("127.0.0.1:9: cannot reach the server"), std::string::npos) << receive.out;
}

class PackagedSetup : public ::testing::TestWithParam<const char*> {};

TEST_P(PackagedSetup, InstallationRunsThePackagesProgramsOnItsOwnFolder) {
  TempDir dir;
  FakePackage package(dir / "root");
  const fs::path inst = dir / GetParam();
  auto setup = runCommand(shellArg(package.bin / "parcelink-setup") + " --quiet " + shellArg(inst), true);
  ASSERT_EQ(setup.status, 0) << setup.out;

  for (const char* lib : {"libparcelink-engine.so", "libparcelink-mailbox.so"}) {
    ASSERT_TRUE(fs::is_symlink(inst / lib)) << lib << ": a copy would stay behind at an upgrade";
    EXPECT_TRUE(fs::equivalent(inst / lib, package.libs / lib)) << lib;
  }
  auto check = runCommand(shellArg(inst / "parcelink-cli") + " check", true);
  EXPECT_EQ(check.status, 0) << check.out;
  expectMailLibraryAnswers(inst / "parcelink-cli");

  // An upgrade replaces the package's program; the installation runs the new one, on itself.
  fs::remove(package.bin / "parcelink-cli");
  testsupport::writeFile(package.bin / "parcelink-cli", "#!/bin/sh\necho \"upgraded $PARCELINK_FOLDER $*\"\n");
  fs::permissions(package.bin / "parcelink-cli", fs::perms::owner_all);
  auto upgraded = runCommand(shellArg(inst / "parcelink-cli") + " check 'a b'", true);
  EXPECT_EQ(upgraded.out, "upgraded " + fs::canonical(inst).string() + "/ check a b\n");
}

// Folder names a launcher must carry through the shell unchanged.
INSTANTIATE_TEST_SUITE_P(FolderNames, PackagedSetup, ::testing::Values("Parcelink", "my data", "ann's $HOME `x`"));

TEST(PackagedSetup, TakesOverASourceBuildsInstallationKeepingItsData) {
  TempDir dir;
  FakePackage package(dir / "root");
  const fs::path inst = dir / "inst";
  ASSERT_EQ(runCommand(shellArg(kBin + "/parcelink-setup") + " --quiet " + shellArg(inst)).status, 0);
  ASSERT_EQ(runCommand("echo pw | " + shellArg(inst / "parcelink-cli") + " add-user ann Ann --password-stdin").status, 0);
  const std::string ini = testsupport::readFile(inst / "System.ini");

  auto setup = runCommand(shellArg(package.bin / "parcelink-setup") + " --quiet " + shellArg(inst), true);
  ASSERT_EQ(setup.status, 0) << setup.out;
  EXPECT_TRUE(fs::is_symlink(inst / "libparcelink-engine.so")) << "the old copy would be loaded first";
  EXPECT_EQ(testsupport::readFile(inst / "System.ini"), ini);
  auto users = runCommand(shellArg(inst / "parcelink-cli") + " users", true);
  EXPECT_EQ(users.status, 0) << users.out;
  EXPECT_NE(users.out.find("ANN\tAnn"), std::string::npos) << users.out;
  expectMailLibraryAnswers(inst / "parcelink-cli");
}

TEST(PackagedSetup, OnThePackagesOwnFolderLeavesItsProgramsAlone) {
  TempDir dir;
  FakePackage package(dir / "root");
  const std::string before = testsupport::readFile(package.bin / "parcelink-cli");
  auto setup = runCommand(shellArg(package.bin / "parcelink-setup") + " --quiet " + shellArg(package.bin), true);
  ASSERT_EQ(setup.status, 0) << setup.out;
  EXPECT_EQ(testsupport::readFile(package.bin / "parcelink-cli"), before) << "a launcher there would run itself";
}

// Which installation a program works on.
TEST(InstallationFolder, FromTheEnvironmentElseTheUsersOwn) {
  struct Case {
    const char* named;  // PARCELINK_FOLDER, nullptr: unset
    const char* want;
  };
  const Case cases[] = {
      {"/srv/inst", "/srv/inst/"},
      {"/srv/inst/", "/srv/inst/"},
      {"", "/home/ann/Parcelink/"},
      {nullptr, "/home/ann/Parcelink/"},
  };
  EnvVar home("HOME", "/home/ann");
  for (const auto& c : cases) {
    EnvVar named("PARCELINK_FOLDER", c.named);
    EXPECT_EQ(data::installationFolder(), c.want) << (c.named ? c.named : "(unset)");
  }
}

TEST(InstallationFolder, AnInstallationsOwnProgramsIgnoreTheEnvironment) {
  TempDir dir;
  const fs::path own = dir / "own", other = dir / "other";
  ASSERT_EQ(runCommand(shellArg(kBin + "/parcelink-setup") + " --quiet " + shellArg(own)).status, 0);
  fs::create_directories(other);  // no installation at all: a check there fails
  struct Case {
    fs::path program;
    fs::path named;
    int status;
  };
  const Case cases[] = {
      {own / "parcelink-cli", other, 0},
      {fs::path(kBin) / "parcelink-cli", own, 0},
      {fs::path(kBin) / "parcelink-cli", other, 1},
  };
  for (const auto& c : cases) {
    auto r = runCommand("PARCELINK_FOLDER=" + shellArg(c.named) + " " + shellArg(c.program) + " check", true);
    EXPECT_EQ(r.status, c.status) << c.program << " with " << c.named << ": " << r.out;
  }
}

TEST(FirstStart, MakesTheUsersInstallationOnceAndNoOtherFolder) {
  TempDir home;
  EnvVar setHome("HOME", home.path().c_str());
  const std::string own = data::userInstallation();
  ASSERT_EQ(own, home.prefix() + "Parcelink/");

  const std::string other = home.prefix() + "Elsewhere/";
  EXPECT_EQ(data::makeUserInstallation(other), std::nullopt);
  EXPECT_FALSE(fs::exists(other)) << "only the user's own installation is made unasked";

  auto told = data::makeUserInstallation(own);
  ASSERT_TRUE(told.has_value());
  EXPECT_NE(told->find(own), std::string::npos) << *told;
  EXPECT_TRUE(fs::exists(own + "System.ini"));
  EXPECT_TRUE(fs::exists(own + "Data/Client.DAT"));
  EXPECT_EQ(data::makeUserInstallation(own), std::nullopt) << "a second start finds it made";
}

}  // namespace

namespace {

// The timer's run is parcelink-cli exchange; its journal shows standard error.
TEST(TimerRun, AnExchangeThatCannotStartFailsNamingTheFolderOnStandardError) {
  TempDir dir;
  const fs::path nowhere = dir / "nowhere";
  // Standard error alone, standard output dropped.
  auto r = runCommand("(" + shellArg(kBin + "/parcelink-cli") + " --folder " + shellArg(nowhere) +
                      " exchange 2>&1 >/dev/null)");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("exchange: no usable installation in " + nowhere.string() + "/"), std::string::npos) << r.out;
}

}  // namespace
