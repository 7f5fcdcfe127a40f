// Failures of the table engine. The message always names the table, and the
// field when one is involved, so that callers can show it as it is.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace store {

class Error : public std::runtime_error {
 public:
  Error(std::string table, std::string field, const std::string& message);
  const std::string& table() const { return table_; }
  const std::string& field() const { return field_; }

 private:
  std::string table_;
  std::string field_;
};

// Thrown by an event handler to cancel the operation that called it without a
// message (a "No" to a question). Callers let it pass or swallow it silently.
class Abort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace store
