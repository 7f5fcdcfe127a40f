// Rows written straight into a table file with SQL, as the mail library
// writes its own tables: fields left out stay NULL, which a cursor's key
// check would refuse for a second row with an empty unique key.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

void insertRaw(const std::filesystem::path& file, const std::map<std::string, std::string>& row);

}  // namespace testsupport
