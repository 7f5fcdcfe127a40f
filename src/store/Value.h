// A stored value as SQLite hands it out: null, integer, real or text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace store {

class Value {
 public:
  Value() = default;
  Value(std::int64_t v) : v_(v) {}
  Value(int v) : v_(std::int64_t(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(const char* v) : v_(std::string(v)) {}

  bool isNull() const { return v_.index() == 0; }
  bool isInteger() const { return v_.index() == 1; }
  bool isReal() const { return v_.index() == 2; }
  bool isText() const { return v_.index() == 3; }

  std::int64_t integer() const { return std::get<1>(v_); }
  double real() const { return std::get<2>(v_); }
  const std::string& text() const { return std::get<3>(v_); }

  // Text as a user reads it: "" for null, shortest round-trip text for numbers.
  std::string toString() const;

  // Sets text in place, keeping the storage of text already held.
  void assignText(std::string_view s) {
    if (auto* t = std::get_if<std::string>(&v_))
      t->assign(s);
    else
      v_.emplace<std::string>(s);
  }

  bool operator==(const Value& o) const = default;

 private:
  std::variant<std::monostate, std::int64_t, double, std::string> v_;
};

// Order of SQLite's ORDER BY with the BINARY collation: null, numbers, text.
int compareValues(const Value& a, const Value& b);

// Shortest text that reads back as the same double.
std::string formatDouble(double d);

// The digits of |d| rounded to `decimals` places, halves away from zero, on
// the fifteen significant digits a person reads (2.675 gives 2.68, not the
// 2.67 of its binary value): the whole part without leading zeros ("0" at
// least) and exactly `decimals` fraction digits.
struct DecimalDigits {
  std::string whole, fraction;
};
DecimalDigits roundedDigits(double d, int decimals);

}  // namespace store
