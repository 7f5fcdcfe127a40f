/*
 * Serializes writing operations on a data folder across processes with an exclusive flock on a
 * lock file in it. One map for the whole process, guarded by one mutex and keyed by the folder's
 * resolved path, counts the nesting depth and keeps the open descriptor. Only the constructor that
 * finds depth zero opens and locks the file, and only the destructor that brings the depth back to
 * zero closes it.
 */
#include "data/OperationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace data {

namespace {

std::atomic<int> g_waitMs{5000};

struct Held {
  int fd = -1;
  int depth = 0;
};
std::mutex g_mutex;
std::map<std::string, Held> g_held;

std::string keyOf(const std::string& dataDir) {
  std::error_code ec;
  // Resolving the path lets different spellings of one existing folder share a map entry. An empty
  // name means the current folder, and on error the given string itself becomes the key.
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(dataDir.empty() ? "." : dataDir), ec);
  return (ec ? std::filesystem::path(dataDir) : canonical).string();
}

}  // namespace

void setOperationLockWait(int milliseconds) { g_waitMs = milliseconds; }

OperationLock::OperationLock(const std::string& dataDir) : key_(keyOf(dataDir)) {
  std::lock_guard guard(g_mutex);
  Held& held = g_held[key_];
  // A nested lock in this process only raises the count; it opens no second descriptor.
  if (held.depth > 0) {
    ++held.depth;
    return;
  }
  std::string file = (std::filesystem::path(key_) / kLockFileName).string();
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Erasing drops the entry that operator[] created, so a failed attempt leaves no entry at
    // depth zero behind.
    g_held.erase(key_);
    throw BusyError("Cannot lock the installation (" + file + "): " + std::strerror(errno));
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_waitMs.load());
  // The lock is retried without blocking every 50 ms until the deadline. EINTR counts as busy, so
  // a signal does not end the wait early.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      int err = errno;
      ::close(fd);
      g_held.erase(key_);
      throw BusyError("Cannot lock the installation (" + file + "): " + std::strerror(err));
    }
    if (std::chrono::steady_clock::now() >= until) {
      ::close(fd);
      g_held.erase(key_);
      throw BusyError(kBusyMessage);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  held.fd = fd;
  held.depth = 1;
}

OperationLock::~OperationLock() {
  std::lock_guard guard(g_mutex);
  auto it = g_held.find(key_);
  // Every destructor lowers the count, and only the last one closes the file and erases the entry.
  if (it == g_held.end() || --it->second.depth > 0) return;
  ::close(it->second.fd);  // releases the flock
  g_held.erase(it);
}

}  // namespace data
