// Failures of the table engine. The message always names the table, and the
// field when one is involved, so that callers can show it as it is.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace store {

class Error : public std::runtime_error {
 public:
  // What went wrong: the data asked of the table (a bad value, a key
  // violation, a missing record), or the table file itself (missing, locked,
  // damaged, read-only, not the table it should be, a full disk). Callers
  // that must tell a refused input from a broken installation ask this.
  enum class Cause { Data, File };

  Error(std::string table, std::string field, const std::string& message, Cause cause = Cause::Data);
  const std::string& table() const { return table_; }
  const std::string& field() const { return field_; }
  Cause cause() const { return cause_; }
  bool fileFault() const { return cause_ == Cause::File; }

 private:
  std::string table_;
  std::string field_;
  Cause cause_;
};

// Shorthand for a fault of the table file itself.
inline Error fileError(std::string table, const std::string& message) {
  return Error(std::move(table), "", message, Error::Cause::File);
}

// Thrown by an event handler to cancel the operation that called it without a
// message (a "No" to a question). Callers let it pass or swallow it silently.
class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace store
