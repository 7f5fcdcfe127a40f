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
  // False when another instance holds the lock.
  bool first() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace app
