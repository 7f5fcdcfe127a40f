/*
 * Formats times in the local zone and builds stamps of the form YYYYMMDD_HH:MM:SS_ followed by a
 * user code, cut to a field's width. It also gives today's local date as a calendar value.
 */
#include "data/Stamp.h"

#include "store/TableFile.h"

namespace data {

std::string formatLocalTime(const char* pattern, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  // strftime returns 0 when the text would not fit in 64 bytes, and the result is then an empty
  // string.
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string makeStamp(const std::string& userCode, std::time_t when, int width) {
  // The prefix is 18 characters, so a width of 24 leaves six for the user code.
  return store::cutToWidth(formatLocalTime("%Y%m%d_%H:%M:%S_", when) + userCode, width);
}

std::string makeStamp(const std::string& userCode, int width) {
  return makeStamp(userCode, std::time(nullptr), width);
}

std::chrono::year_month_day localToday() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return std::chrono::year_month_day{std::chrono::year{tm.tm_year + 1900}, std::chrono::month{unsigned(tm.tm_mon + 1)},
                                     std::chrono::day{unsigned(tm.tm_mday)}};
}

}  // namespace data
