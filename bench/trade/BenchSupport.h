// What the trade benchmarks share: setting rows up directly in table files,
// and running the sqlite3 shell with its own timer as the yardstick.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../BenchSupport.h"
#include "common/TableWriter.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace tradebench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Ends the run with status 2: the measurement itself failed.
[[noreturn]] inline void fail(const std::string& why) {
  std::fprintf(stderr, "trade benchmark: %s\n", why.c_str());
  std::exit(2);
}

using bench::intArg;
using bench::median;
using bench::quoted;
using bench::Writer;

struct ShellRun {
  double inShell = 0;  // the statements by the shell's own timer
  double wall = 0;     // the whole subprocess
};

// Runs the shell command `cmd` (a sqlite3 session whose script turns the
// timer on around its statements and then prints "changed N"), and checks
// that it timed `timed` statements and changed `changes` rows.
inline ShellRun runTimedShell(const std::string& cmd, int timed, long changes) {
  auto t0 = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) fail("cannot start the sqlite3 shell");
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = pclose(p);
  ShellRun r;
  r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0) fail("the sqlite3 shell failed:\n" + out);
  std::istringstream in(out);
  std::string line;
  int seen = 0;
  bool changed = false;
  while (std::getline(in, line)) {
    if (line.rfind("Run Time: real ", 0) == 0) {
      r.inShell += std::atof(line.c_str() + 15);
      ++seen;
    } else if (line == "changed " + std::to_string(changes)) {
      changed = true;
    }
  }
  if (seen != timed || !changed) fail("unexpected output of the sqlite3 shell:\n" + out);
  return r;
}

}  // namespace tradebench
