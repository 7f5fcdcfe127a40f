// Running a program as a user does, for tests of the command-line tools.
#pragma once

#include <string>

namespace testsupport {

struct Outcome {
  int status;       // exit status; -1 when it did not exit normally
  std::string out;  // standard output, and standard error when asked for
};

// Runs `command` through the shell; standard error is dropped unless
// `withErrors`, which mixes it into `out`.
Outcome runCommand(const std::string& command, bool withErrors = false);

}  // namespace testsupport
