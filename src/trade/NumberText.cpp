#include "trade/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace trade {

std::string generalText(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string fixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  // Fifteen significant digits are what the value holds as typed: round
  // those, not the binary value, so 2.675 shows as 2.68.
  char sci[40];
  std::snprintf(sci, sizeof sci, "%.14e", std::fabs(value));
  std::string s(sci);
  auto e = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  int pointAt = std::stoi(s.substr(e + 1)) + 1;
  std::string whole, frac;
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
  bool zero = all.find_first_not_of('0') == std::string::npos;
  std::string out = (value < 0 && !zero ? "-" : "") + whole;
  if (decimals > 0) out += "." + frac;
  return out;
}

std::optional<double> numberFromText(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  size_t e = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+') ++first;  // "+5" is a number to whoever typed it
  double d = 0;
  auto [p, ec] = std::from_chars(first, last, d);
  if (ec != std::errc() || p != last || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string notANumber(const std::string& edit, const std::string& text) {
  return "'" + text + "' is not a valid number for " + edit + ". Nothing was changed.";
}

}  // namespace trade
