// Running a program as a user does, for tests of the command-line tools.
#pragma once

#include <string>

namespace testsupport {

struct Outcome {
  int status;       // exit status; -1 when it did not exit normally
  std::string out;  // standard output (standard error is dropped)
};

// Runs `command` through the shell.
Outcome runCommand(const std::string& command);

}  // namespace testsupport
