// Watches an SMTP conversation through a CuttingProxy: the mails the server
// took, in order, each with its Subject and Message-ID; and it can kill the
// sender at the n-th acceptance, after the server took the mail and before
// the sender hears of it. The sender must not pipeline (ours does not).
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "CuttingProxy.h"

namespace mailtest {

class SmtpAcceptances {
 public:
  struct Mail {
    std::string subject, messageId;
  };

  // With `killAt` > 0 the sender dies at that acceptance.
  explicit SmtpAcceptances(int killAt = 0) : killAt_(killAt) {}

  // Runs `send` in a child that is the sender; `send` ends it with _exit.
  // Returns the child's exit status, or -1 when it was killed.
  int runInChild(const std::function<void()>& send) {
    int go[2];
    if (pipe(go) != 0) return -2;
    pid_t child = fork();
    if (child == 0) {
      char c;
      close(go[1]);
      if (read(go[0], &c, 1) != 1) _exit(255);
      send();
      _exit(0);
    }
    sender_ = child;  // before the child may send a byte
    close(go[0]);
    const bool started = write(go[1], "x", 1) == 1;
    close(go[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!started) return -2;
    return WIFSIGNALED(status) ? -1 : WEXITSTATUS(status);
  }

  CuttingProxy::Tap tap() {
    return [this](bool fromServer, const std::string& chunk) { return see(fromServer, chunk); };
  }
  std::vector<Mail> taken() const {
    std::lock_guard lock(mutex_);
    return taken_;
  }

 private:
  bool see(bool fromServer, const std::string& chunk) {
    std::lock_guard lock(mutex_);
    if (!fromServer) {
      if (inData_) {
        data_ += chunk;
        if (data_.ends_with("\r\n.\r\n")) {
          inData_ = false;
          dataEnded_ = true;
        }
      }
      return true;
    }
    if (dataEnded_) {
      dataEnded_ = false;
      if (chunk.starts_with("2")) {
        taken_.push_back({header("subject"), header("message-id")});
        if (int(taken_.size()) == killAt_ && sender_ > 0) {
          kill(sender_, SIGKILL);
          return false;
        }
      }
    } else if (chunk.starts_with("354")) {
      inData_ = true;
      data_.clear();
    }
    return true;
  }

  // A header of the mail in data_ (name in lower case), unfolded lines only.
  std::string header(const std::string& name) const {
    size_t at = 0;
    while (at < data_.size()) {
      size_t end = data_.find("\r\n", at);
      if (end == std::string::npos || end == at) break;  // the blank line ends the header
      std::string line = data_.substr(at, end - at);
      at = end + 2;
      if (line.size() <= name.size() || line[name.size()] != ':') continue;
      std::string key = line.substr(0, name.size());
      for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
      if (key != name) continue;
      size_t v = line.find_first_not_of(' ', name.size() + 1);
      return v == std::string::npos ? std::string() : line.substr(v);
    }
    return {};
  }

  const int killAt_;
  std::atomic<pid_t> sender_{0};
  mutable std::mutex mutex_;
  bool inData_ = false, dataEnded_ = false;
  std::string data_;
  std::vector<Mail> taken_;
};

}  // namespace mailtest
