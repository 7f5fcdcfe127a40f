#include "app/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace app {

static std::string lockName(const std::string& folder, const std::string& key) {
  return folder + "/" + key + "-" + std::to_string(getuid()) + ".lock";
}

SingleInstance::SingleInstance(const std::string& key) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  int fd = -1;
  if (runtime && *runtime) fd = ::open(lockName(runtime, key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fd = ::open(lockName("/tmp", key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // The kernel drops the lock when the process ends, however it ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    otherRunning_ = true;
    return;
  }
  fd_ = fd;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
