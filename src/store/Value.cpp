#include "store/Value.h"

#include <charconv>
#include <cstring>

namespace store {

std::string formatDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string Value::toString() const {
  switch (v_.index()) {
    case 1: return std::to_string(integer());
    case 2: return formatDouble(real());
    case 3: return text();
    default: return {};
  }
}

static int rank(const Value& v) {
  if (v.isNull()) return 0;
  if (v.isText()) return 2;
  return 1;
}

int compareValues(const Value& a, const Value& b) {
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 1) {
    if (a.isInteger() && b.isInteger())
      return a.integer() < b.integer() ? -1 : a.integer() > b.integer() ? 1 : 0;
    double x = a.isInteger() ? double(a.integer()) : a.real();
    double y = b.isInteger() ? double(b.integer()) : b.real();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  const auto& s = a.text();
  const auto& t = b.text();
  int c = std::memcmp(s.data(), t.data(), std::min(s.size(), t.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return s.size() < t.size() ? -1 : s.size() > t.size() ? 1 : 0;
}

}  // namespace store
