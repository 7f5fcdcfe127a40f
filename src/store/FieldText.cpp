/*
 * Converts field values between text and typed form for the table cursor: it splits ';'-separated
 * field lists, trims blanks and tabs, and parses numbers, dates written as YYYY-MM-DD and yes/no
 * words. The parsers report failure with an empty optional rather than throwing. parseDouble and
 * parseBool trim their input first, so callers may pass raw user text.
 */
#include "store/FieldText.h"

#include <charconv>
#include <cstdio>

#include "store/Names.h"

namespace store::fieldtext {

std::vector<std::string> splitFields(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  // Spaces are dropped anywhere in an item, not only at its ends, and empty items are skipped: "
  // I_CODE; ;Name;" gives {"I_CODE", "Name"}.
  for (char c : list) {
    if (c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::string_view trimmed(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  // Only blanks and tabs count as space; an empty or all-blank view gives an empty view.
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::optional<double> parseDouble(std::string_view text) {
  std::string_view s = trimmed(text);
  // from_chars takes a leading '-' but not '+', so one '+' is stripped here; "++1" still fails.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  // The whole trimmed text must be consumed and in range: "1.5x" and "" both give nullopt.
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

std::optional<std::chrono::year_month_day> parseDate(std::string_view s) {
  // Only the exact ten-character form is taken, so a one-digit month or day fails on length alone.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[size_t(i)] < '0' || s[size_t(i)] > '9') return std::nullopt;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  std::chrono::year_month_day ymd{std::chrono::year{num(0, 4)}, std::chrono::month{unsigned(num(5, 2))},
                                  std::chrono::day{unsigned(num(8, 2))}};
  // ok() rejects month 0 or 13 and a day past the month's end, such as day 30 of month 2.
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string formatDate(std::chrono::year_month_day d) {
  int y = int(d.year());
  // Years outside 0..9999 go through snprintf, which may print a sign or more than four digits;
  // the fast path below writes exactly four year digits.
  if (y < 0 || y > 9999) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, unsigned(d.month()), unsigned(d.day()));
    return buf;
  }
  unsigned m = unsigned(d.month()), day = unsigned(d.day());
  char buf[10] = {char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                  char('0' + m / 10 % 10), char('0' + m % 10),       '-',                       char('0' + day / 10 % 10),
                  char('0' + day % 10)};
  return std::string(buf, 10);
}

std::optional<bool> parseBool(std::string_view text) {
  // Case-blind after trimming; any other word, empty text included, gives nullopt, which asBool
  // turns into false.
  std::string s = upperAscii(std::string(trimmed(text)));
  if (s == "TRUE" || s == "T" || s == "1" || s == "YES" || s == "Y") return true;
  if (s == "FALSE" || s == "F" || s == "0" || s == "NO" || s == "N") return false;
  return std::nullopt;
}

}  // namespace store::fieldtext
