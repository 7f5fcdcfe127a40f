#include "app/RunningWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "support/TempDir.h"

namespace {

TEST(RunningWindow, TheSocketSitsBesideTheLock) {
  EXPECT_EQ(app::socketPathFor("/run/user/1/parcelink.lock"), "/run/user/1/parcelink.sock");
}

// A second start reaches the running program, which raises its window, also
// when a program that died left its socket behind.
TEST(RunningWindow, ASecondStartAsksTheRunningOneToComeForward) {
  testsupport::TempDir dir;
  const std::string lock = (dir / "parcelink.lock").string();
  EXPECT_EQ(app::handOverToRunning(lock), "Parcelink is running already: switch to its window.");

  { app::RaiseListener died(app::socketPathFor(lock), [] {}); }
  int raised = 0;
  app::RaiseListener running(app::socketPathFor(lock), [&] { ++raised; });
  ASSERT_TRUE(running.listening());
  EXPECT_EQ(app::handOverToRunning(lock), "Parcelink is running already: its window is brought to the front.");
  QTRY_COMPARE(raised, 1);
}

}  // namespace
