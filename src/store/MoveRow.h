// Moving a finished row into a table of the same layout in another folder,
// used by every backup: the copy and the delete are one transaction across
// both files, so after a crash at any instant the row is in exactly one place.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace store {

class Table;

// Copies the current row of `source` (fields matched by name without regard
// to case; fields the target lacks are dropped, auto-increment fields are
// drawn anew) into the table file `targetFile` and deletes it from `source`.
// The cursor then stands on the next row. No events run. Throws store::Error.
void moveCurrentRow(Table& source, const std::filesystem::path& targetFile);

namespace testing {
// Called at named points of multi-file writes ("move:copied"); a test can
// end the process there to show that nothing is lost or doubled.
void setCrashPoint(std::function<void(std::string_view)> hook);
}  // namespace testing

}  // namespace store
