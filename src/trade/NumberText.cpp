/*
 * Converts between doubles and the text the line dialogs show. Numbers are written either in
 * general form or with a fixed count of decimals, and typed text is read back strictly. A failed
 * read is reported through notANumber().
 */
#include "trade/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "store/Value.h"

namespace trade {

std::string generalText(double value) {
  // NaN and infinities also give "0", and -0.0 compares equal to 0, so "-0" never appears.
  if (value == 0 || !std::isfinite(value)) return "0";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

std::string fixedText(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  auto [whole, frac] = store::roundedDigits(value, decimals);
  // The sign is dropped when the rounded digits are all zero, so -0.001 with 2 decimals gives
  // "0.00".
  bool zero = (whole + frac).find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero ? "-" : "") + whole + (decimals > 0 ? "." + frac : "");
}

std::optional<double> numberFromText(const std::string& text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return std::nullopt;
  // Here b found a non-blank, so find_last_not_of cannot return npos.
  size_t e = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + b;
  const char* last = text.data() + e;
  if (*first == '+') ++first;  // "+5" is a number to whoever typed it
  double d = 0;
  auto [p, ec] = std::from_chars(first, last, d);
  // The whole trimmed text must be consumed, so "5x" fails.
  if (ec != std::errc() || p != last || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::string notANumber(const std::string& edit, const std::string& text) {
  return "'" + text + "' is not a valid number for " + edit + ". Nothing was changed.";
}

}  // namespace trade
