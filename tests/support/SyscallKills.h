// Killing a command at each of its calls of chosen system calls, one run per
// call, through strace's fault injection: the kill lands wherever the call
// is made, in the program, SQLite or a library, with no hook in the code.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/Command.h"
#include "support/TempDir.h"

namespace testsupport {

// Folders of an installation as they were when saved, laid anew before each
// run. Files are written over in place, since a data module of the test
// process may hold its table files open; files added since (a hot journal a
// killed run left) go.
class SavedFolders {
 public:
  SavedFolders(const std::filesystem::path& installation, std::vector<std::string> folders)
      : installation_(installation), folders_(std::move(folders)) {
    for (const auto& d : folders_) std::filesystem::copy(installation_ / d, saved_ / d, std::filesystem::copy_options::recursive);
  }
  void restore() const {
    namespace fs = std::filesystem;
    for (const auto& d : folders_) {
      for (auto& e : fs::directory_iterator(installation_ / d))
        if (!fs::exists(saved_ / d / e.path().filename())) fs::remove(e.path());
      for (auto& e : fs::directory_iterator(saved_ / d))
        fs::copy_file(e.path(), installation_ / d / e.path().filename(), fs::copy_options::overwrite_existing);
    }
  }
  // A scratch file beside the saved folders.
  std::string scratch(const std::string& name) const { return saved_.prefix() + name; }

 private:
  std::filesystem::path installation_;
  std::vector<std::string> folders_;
  TempDir saved_;
};

struct SyscallPoint {
  std::string syscall;
  int nth;  // 1 is the first call
  std::string name() const { return syscall + " #" + std::to_string(nth); }
};

// How many times `command` (a shell command line) calls `syscall` when it
// runs to the end; -1 when strace cannot run it.
inline int countSyscalls(const std::string& command, const std::string& syscall, const std::string& log) {
  auto r = runCommand("strace -f -qq -o " + log + " -e trace=" + syscall + " " + command);
  if (r.status != 0) return -1;
  std::ifstream in(log);
  int n = 0;
  // "PID name(args..." starts each call; a resumed call's line does not.
  for (std::string line; std::getline(in, line);) {
    size_t name = line.find_first_not_of(' ', line.find(' '));
    if (name != std::string::npos && line.compare(name, syscall.size() + 1, syscall + "(") == 0) ++n;
  }
  return n;
}

// Runs `command`, killed at `point`. True when it was killed there.
inline bool runKilledAt(const std::string& command, const SyscallPoint& point) {
  auto r = runCommand("strace -f -qq -o /dev/null -e inject=" + point.syscall +
                      ":signal=KILL:when=" + std::to_string(point.nth) + " " + command);
  return r.status != 0;
}

// For every call of `syscalls` that `command` makes: `arrange` lays a fresh
// installation, the command is killed at that call, `check` looks at what is
// left, and `finish` runs it again (or checks what the next run does).
// `log` is a scratch file for strace's trace.
inline void killAtEverySyscall(const std::function<void()>& arrange, const std::string& command,
                               const std::vector<std::string>& syscalls, const std::string& log,
                               const std::function<void(const SyscallPoint&)>& check,
                               const std::function<void(const SyscallPoint&)>& finish) {
  std::vector<SyscallPoint> points;
  for (const auto& s : syscalls) {
    arrange();
    const int n = countSyscalls(command, s, log);
    ASSERT_GE(n, 0) << "strace could not run: " << command;
    for (int i = 1; i <= n; ++i) points.push_back({s, i});
  }
  ASSERT_FALSE(points.empty()) << "the command made none of the system calls";
  for (const auto& p : points) {
    SCOPED_TRACE("killed at " + p.name());
    arrange();
    ASSERT_TRUE(runKilledAt(command, p)) << "the command ended before " << p.name();
    check(p);
    finish(p);
  }
}

}  // namespace testsupport
