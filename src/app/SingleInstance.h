// One running Parcelink per user: a lock file in a folder only this user can
// write.
#pragma once

#include <string>

namespace app {

class SingleInstance {
 public:
  // Takes the lock named `key`; held until destruction. The lock lives in
  // $XDG_RUNTIME_DIR, else in ~/.parcelink (made with mode 0700); a folder
  // or lock file that another user owns or can write is passed over, so no
  // one else can keep this user's program from starting.
  explicit SingleInstance(const std::string& key = "parcelink");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // False when another instance holds the lock. When no trustworthy lock file
  // can be had, the check cannot be done and the program may start.
  bool first() const { return !otherRunning_; }
  // The lock file in use; empty when there is none.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  bool otherRunning_ = false;
  std::string path_;
};

}  // namespace app
