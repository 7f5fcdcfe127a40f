// Killing an operation at each of the crash points it passes, one run per
// point, each run in a child process of its own on a fresh installation.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string_view>

#include "store/MoveRow.h"

namespace testsupport {

// Runs `operation` in a child. With `killAt` 0 it runs to the end and the
// child's exit status is the number of crash points it passed; otherwise the
// child is killed at the killAt-th point and -1 is returned.
inline int runInChild(const std::function<void()>& operation, int killAt) {
  pid_t child = fork();
  if (child == 0) {
    int passed = 0;
    store::testing::setCrashPoint([&passed, killAt](std::string_view) {
      if (++passed == killAt) kill(getpid(), SIGKILL);
    });
    try {
      operation();
    } catch (...) {
      _exit(255);
    }
    _exit(passed);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// For every crash point of `operation`: `arrange` makes a fresh installation,
// the operation is killed there, `check` looks at what is left (`step` says
// which point), and `finish` runs the operation again to the end.
inline void killAtEveryStep(const std::function<void()>& arrange, const std::function<void()>& operation,
                            const std::function<void(int step)>& check, const std::function<void()>& finish) {
  arrange();
  const int steps = runInChild(operation, 0);
  ASSERT_GT(steps, 0) << "the operation passed no crash point (or failed)";
  ASSERT_LT(steps, 255);
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("killed at crash point " + std::to_string(step) + " of " + std::to_string(steps));
    arrange();
    ASSERT_EQ(runInChild(operation, step), -1) << "the crash point was not reached";
    check(step);
    finish();
  }
}

}  // namespace testsupport
