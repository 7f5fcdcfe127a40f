/*
 * Formats doubles, rounds them for display, and orders Values. formatDouble gives the shortest
 * text that reads back as the same double. roundedDigits rounds on a 15-significant-digit decimal
 * string and works on the magnitude only, dropping the sign. compareValues ranks null below
 * numbers and numbers below text: integers compare exactly, mixed numbers compare as doubles, and
 * text compares bytewise.
 */
#include "store/Value.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace store {

std::string formatDouble(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

DecimalDigits roundedDigits(double d, int decimals) {
  char buf[40];
  // Precision 14 in scientific form gives 15 significant digits.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific, 14);
  std::string sci(buf, res.ptr);  // d.dddddddddddddde+XX
  auto e = sci.find('e');
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
  // For 2.675 with 2 decimals: "2.67500000000000e+00" gives pointAt 1, whole "2" and fraction
  // "675000...". Fraction digit 2 is '5', so the result rounds up to "268", which splits into "2"
  // and "68".
  int pointAt = std::stoi(sci.substr(e + 1)) + 1;  // digits before the decimal point
  std::string whole, frac;
  // For 0.0042, pointAt is -2, so the fraction becomes "00" followed by the digits.
  if (pointAt <= 0) {
    whole = "0";
    frac = std::string(size_t(-pointAt), '0') + digits;
  } else if (size_t(pointAt) >= digits.size()) {
    whole = digits + std::string(size_t(pointAt) - digits.size(), '0');
  } else {
    whole = digits.substr(0, size_t(pointAt));
    frac = digits.substr(size_t(pointAt));
  }
  bool up = frac.size() > size_t(decimals) && frac[size_t(decimals)] >= '5';
  frac.resize(size_t(decimals), '0');
  std::string all = whole + frac;
  // The carry ripples left. For 9.996 with 2 decimals, "999" becomes "000", and a leading '1' then
  // gives "10" and "00".
  for (size_t i = all.size(); up && i-- > 0;) {
    if (all[i] == '9') {
      all[i] = '0';
    } else {
      ++all[i];
      up = false;
    }
  }
  if (up) all.insert(all.begin(), '1');
  whole = all.substr(0, all.size() - size_t(decimals));
  frac = all.substr(whole.size());
  while (whole.size() > 1 && whole.front() == '0') whole.erase(0, 1);
  return {whole, frac};
}

std::string Value::toString() const {
  // The indexes follow the variant's order: monostate, int64, double, string.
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
  // Text compares bytewise and then by length, so "ab" orders before "abc".
  int c = std::memcmp(s.data(), t.data(), std::min(s.size(), t.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return s.size() < t.size() ? -1 : s.size() > t.size() ? 1 : 0;
}

}  // namespace store
