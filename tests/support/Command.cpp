/*
 * Runs a command through popen and reads all of its output in 4 KB chunks. The pclose status
 * becomes the exit code, or -1 when popen fails or the command did not exit normally.
 */
#include "support/Command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testsupport {

Outcome runCommand(const std::string& command, bool withErrors) {
  Outcome r{-1, {}};
  FILE* p = popen((command + (withErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace testsupport
