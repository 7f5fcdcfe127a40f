#include "app/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
// a plain file of ours; -1 otherwise.
int openLock(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& key) {
  for (const std::string& folder : lockFolders()) {
    if (!privateFolder(folder)) continue;
    std::string path = folder + "/" + key + ".lock";
    int fd = openLock(path);
    if (fd < 0) continue;
    path_ = path;
    // The kernel drops the lock when the process ends, however it ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      otherRunning_ = true;
      return;
    }
    fd_ = fd;
    return;
  }
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
