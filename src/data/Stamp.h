// Record stamps: "yyyymmdd_hh:nn:ss_" and the user code, in local time.
#pragma once

#include <chrono>
#include <ctime>
#include <string>

namespace data {

// Stamp for `when`, cut to `width` characters (the note fields hold 24).
std::string makeStamp(const std::string& userCode, std::time_t when, int width = 24);
std::string makeStamp(const std::string& userCode, int width = 24);

// Local date and time in a strftime pattern ("%Y%m%d", "%H:%M:%S").
std::string formatLocalTime(const char* pattern, std::time_t when);

// Today's local date.
std::chrono::year_month_day localToday();

}  // namespace data
