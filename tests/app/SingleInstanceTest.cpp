#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Sets an environment variable (or unsets it, for nullopt) for one scope.
class Env {
 public:
  Env(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~Env() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(runtime);
    fs::create_directories(home);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  }
  testsupport::TempDir dir;
  fs::path runtime = dir / "run";
  fs::path home = dir / "home";
  Env homeEnv{"HOME", home.string()};
  Env runtimeEnv{"XDG_RUNTIME_DIR", runtime.string()};
};

TEST_F(SingleInstance, OneHolderAtATime) {
  {
    app::SingleInstance first("parcelink-test");
    EXPECT_TRUE(first.first());
    EXPECT_EQ(first.path(), (runtime / "parcelink-test.lock").string());
    app::SingleInstance second("parcelink-test");
    EXPECT_FALSE(second.first());
  }
  app::SingleInstance again("parcelink-test");
  EXPECT_TRUE(again.first());
}

TEST_F(SingleInstance, WithoutARuntimeFolderTheLockIsInAPrivateFolderOfTheHome) {
  for (std::optional<std::string> value : {std::optional<std::string>(), std::optional<std::string>("/nonexistent")}) {
    Env unset("XDG_RUNTIME_DIR", value);
    app::SingleInstance first("parcelink-test");
    EXPECT_TRUE(first.first());
    EXPECT_EQ(first.path(), (home / ".parcelink/parcelink-test.lock").string());
    EXPECT_EQ(fs::status(home / ".parcelink").permissions() & fs::perms::all, fs::perms::owner_all);
    app::SingleInstance second("parcelink-test");
    EXPECT_FALSE(second.first());
  }
}

// A runtime folder that another user could write to is not ours to trust:
// the lock goes to the private folder of the home instead.
TEST_F(SingleInstance, ARuntimeFolderAnyoneMayWriteIsPassedOver) {
  fs::permissions(runtime, fs::perms::all);
  app::SingleInstance first("parcelink-test");
  EXPECT_TRUE(first.first());
  EXPECT_EQ(first.problem(), "");
  EXPECT_EQ(first.path(), (home / ".parcelink/parcelink-test.lock").string());
  app::SingleInstance second("parcelink-test");
  EXPECT_FALSE(second.first());
  EXPECT_EQ(second.problem(), "") << "another instance runs: nothing is wrong";
}

// Something other than our lock file at the lock path of a private folder
// keeps the program from starting: taking a lock elsewhere would let a second
// instance run beside the first. Nothing is written through a link.
TEST_F(SingleInstance, SomethingElseAtTheLockPathFailsClosedAndSaysWhatAndWhere) {
  const fs::path lock = runtime / "parcelink-test.lock";
  const fs::path target = dir / "victim";
  struct Case {
    const char* what;
    std::function<void()> plant;
    const char* said;
  };
  std::vector<Case> cases = {
      {"a link to another file", [&] { fs::create_symlink(target, lock); }, "is a symbolic link"},
      {"a folder", [&] { fs::create_directory(lock); }, "is a folder"},
      {"a fifo", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, "is not a plain file"},
  };
  // Only root can hand a file to another user.
  if (geteuid() == 0)
    cases.push_back({"a file of another user", [&] {
                       testsupport::writeFile(lock, "");
                       ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(lock);
    c.plant();
    app::SingleInstance instance("parcelink-test");
    EXPECT_FALSE(instance.first());
    EXPECT_NE(instance.problem().find(lock.string() + " " + c.said), std::string::npos) << instance.problem();
    EXPECT_FALSE(fs::exists(home / ".parcelink/parcelink-test.lock")) << "no second lock elsewhere";
    EXPECT_FALSE(fs::exists(target));
  }
}

// Not one folder for the lock that only we can write: no check, no start.
TEST_F(SingleInstance, WithoutAPrivateFolderItFailsClosed) {
  fs::permissions(runtime, fs::perms::all);
  fs::create_directories(home / ".parcelink");
  fs::permissions(home / ".parcelink", fs::perms::all);
  app::SingleInstance instance("parcelink-test");
  EXPECT_FALSE(instance.first());
  EXPECT_NE(instance.problem().find(runtime.string() + ", " + (home / ".parcelink").string()), std::string::npos)
      << instance.problem();
}

}  // namespace
