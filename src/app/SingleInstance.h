// One running Parcelink per user: a lock file in the user's runtime folder.
#pragma once

#include <string>

namespace app {

class SingleInstance {
 public:
  // Takes the lock named `key`; held until destruction.
  explicit SingleInstance(const std::string& key = "parcelink");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another instance holds the lock. When no lock file can be
  // made at all, the check cannot be done and the program may start.
  bool first() const { return !otherRunning_; }

 private:
  int fd_ = -1;
  bool otherRunning_ = false;
};

}  // namespace app
