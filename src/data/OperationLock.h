// One writing operation at a time per installation: a lock on a file in the
// data folder (flock), so that it holds between the program's windows, the
// command line and a timer alike, and goes with the process that dies.
#pragma once

#include <stdexcept>
#include <string>

namespace data {

// The lock could not be had: another operation holds it, or the lock file
// cannot be made. The message says which.
class BusyError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// What a second operation says after waiting in vain.
inline constexpr const char* kBusyMessage = "Another Parcelink operation is running on this installation";

// Held from construction to destruction. Waits for another process's lock up
// to the wait time (a few seconds), then throws BusyError with kBusyMessage.
// Locks of one process on the same data folder nest: an operation that runs
// another (Process ends with the in-box backup) takes it once.
class OperationLock {
 public:
  explicit OperationLock(const std::string& dataDir);
  ~OperationLock();
  OperationLock(const OperationLock&) = delete;
  OperationLock& operator=(const OperationLock&) = delete;

 private:
  std::string key_;
};

// The lock file's name in the data folder.
inline constexpr const char* kLockFileName = "Parcelink.lock";

// How long a second operation waits, in milliseconds (5000; tests shorten it).
void setOperationLockWait(int milliseconds);

}  // namespace data
