#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/TempDir.h"

namespace {

class RuntimeDir {
 public:
  explicit RuntimeDir(const std::string& dir) { setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); }
  ~RuntimeDir() { unsetenv("XDG_RUNTIME_DIR"); }
};

TEST(SingleInstance, OneHolderAtATime) {
  testsupport::TempDir runtime;
  RuntimeDir env(runtime.path().string());
  {
    app::SingleInstance first("parcelink-test");
    EXPECT_TRUE(first.first());
    app::SingleInstance second("parcelink-test");
    EXPECT_FALSE(second.first());
  }
  app::SingleInstance again("parcelink-test");
  EXPECT_TRUE(again.first());
}

TEST(SingleInstance, AMissingRuntimeFolderDoesNotStopTheProgram) {
  RuntimeDir env("/nonexistent/runtime");
  app::SingleInstance first("parcelink-test-missing");
  EXPECT_TRUE(first.first());
  app::SingleInstance second("parcelink-test-missing");
  EXPECT_FALSE(second.first());  // the fallback folder still keeps a second one out
}

}  // namespace
