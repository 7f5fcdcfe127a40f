// One running Parcelink per user: a lock file in a folder only this user can
// write.
#pragma once

#include <string>

namespace app {

class SingleInstance {
 public:
  // Takes the lock named `key`; held until destruction. The lock lives in
  // $XDG_RUNTIME_DIR, else in ~/.parcelink (made with mode 0700); a folder
  // that another user owns or can write is passed over, so no one else can
  // keep this user's program from starting. In a folder of this user's own,
  // the lock path is the only one: when something else stands there (a
  // link, a folder, a file of another owner) there is no lock to be had.
  explicit SingleInstance(const std::string& key = "parcelink");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;
  // True when this process holds the lock: the program may start.
  bool first() const { return fd_ >= 0; }
  // Why no lock could be had, naming the path and what is wrong there; ""
  // when the lock is held, or when another instance holds it.
  const std::string& problem() const { return problem_; }
  // The lock file's path, also when it could not be used; empty when no
  // folder for it was found.
  const std::string& path() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string problem_;
};

}  // namespace app
