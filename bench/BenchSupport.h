// What the benchmarks beside the sqlite3 shell share: rows written straight
// into table files, arguments, medians, and the shell run with its own timer.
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

#include "common/TableWriter.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace bench {

// --name=N among the arguments, else `fallback`.
inline int intArg(int argc, char** argv, const char* name, int fallback) {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0) return std::atoi(argv[i] + prefix.size());
  return fallback;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// An SQL string literal.
inline std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

struct ShellRun {
  double inShell = 0;  // the statements by the shell's own timer
  double wall = 0;     // the whole subprocess
  int timed = 0;       // how many statements the timer reported
  std::string out;
};

// Runs the sqlite3 shell on `database` with `script` (a file) as its input,
// filling `r`; false when the shell failed (its output is in r.out).
inline bool runShell(const std::filesystem::path& database, const std::filesystem::path& script, ShellRun& r) {
  std::string cmd = "sqlite3 -batch " + quoted(database.string()) + " < " + quoted(script.string()) + " 2>&1";
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int rc = pclose(p);
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Run Time: real ", 0) == 0) {
      r.inShell += std::atof(line.c_str() + 15);
      ++r.timed;
    }
  return rc == 0;
}

}  // namespace bench
