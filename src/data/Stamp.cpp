#include "data/Stamp.h"

#include "store/TableFile.h"

namespace data {

std::string formatLocalTime(const char* pattern, std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

std::string makeStamp(const std::string& userCode, std::time_t when, int width) {
  return store::cutToWidth(formatLocalTime("%Y%m%d_%H:%M:%S_", when) + userCode, width);
}

std::string makeStamp(const std::string& userCode, int width) {
  return makeStamp(userCode, std::time(nullptr), width);
}

}  // namespace data
