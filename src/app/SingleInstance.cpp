#include "app/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace app {

namespace {

// Ours and writable by no one else: a lock there cannot be planted.
bool privateFolder(const std::string& folder) {
  struct stat st {};
  if (folder.empty() || folder[0] != '/' || ::lstat(folder.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir ? pw->pw_dir : "";
  return {};
}

// The folders to try, best first; the home one is made when missing.
std::vector<std::string> lockFolders() {
  std::vector<std::string> folders;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) folders.push_back(runtime);
  std::string home = homeFolder();
  if (!home.empty()) {
    std::string mine = home + "/.parcelink";
    ::mkdir(mine.c_str(), 0700);  // an existing one is judged below like any other
    folders.push_back(mine);
  }
  return folders;
}

// Opens the lock file without following a link and keeps it only when it is
// a plain file of ours; otherwise -1, and `what` says what stands there.
int openLock(const std::string& path, std::string& what) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int err = errno;
    what = err == ELOOP ? "is a symbolic link" : err == EISDIR ? "is a folder" : std::strerror(err);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    what = !S_ISREG(st.st_mode) ? "is not a plain file" : "belongs to another user";
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& key) {
  std::string tried;
  for (const std::string& folder : lockFolders()) {
    if (!privateFolder(folder)) {
      tried += (tried.empty() ? "" : ", ") + folder;
      continue;
    }
    path_ = folder + "/" + key + ".lock";
    // Going on to the next folder would fail open: a second instance that
    // found something planted here would take a lock there and run beside
    // the first.
    std::string what;
    int fd = openLock(path_, what);
    if (fd < 0) {
      problem_ = "The lock file " + path_ + " " + what +
                 ": Parcelink cannot tell whether it runs already, so it does not start. Remove " + path_ +
                 " and start it again.";
      return;
    }
    // The kernel drops the lock when the process ends, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    return;
  }
  problem_ = "No folder for the lock file that only you can write (" + (tried.empty() ? "none is set" : tried) +
             "): Parcelink cannot tell whether it runs already, so it does not start.";
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
