// Name matching shared by the whole engine: table, file and field names are
// compared without regard to ASCII letter case.
#pragma once

#include <string>
#include <string_view>

namespace store {

bool sameName(std::string_view a, std::string_view b);
std::string upperAscii(std::string_view s);
// Double-quoted SQL identifier, so that field names such as "Table" are safe.
std::string quoteIdent(std::string_view name);

}  // namespace store
