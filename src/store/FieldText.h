// Reading and writing field values as text, and the field lists the cursor's
// set-up takes (";"-separated). Shared by the parts of the table cursor.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Value.h"

namespace store::fieldtext {

std::vector<std::string> splitFields(const std::string& list);
inline bool isEmptyValue(const Value& v) { return v.isNull() || (v.isText() && v.text().empty()); }
inline Value normalized(const Value& v) { return isEmptyValue(v) ? Value() : v; }
std::string_view trimmed(std::string_view s);
std::optional<double> parseDouble(std::string_view text);
std::optional<std::chrono::year_month_day> parseDate(std::string_view s);
std::string formatDate(std::chrono::year_month_day d);
std::optional<bool> parseBool(std::string_view text);

}  // namespace store::fieldtext
