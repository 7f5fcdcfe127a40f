// Table files on disk: finding them without regard to case, creating them
// from a layout, and reading a file's layout back from its declaration.
#pragma once

#include <filesystem>
#include <string>

#include "store/TableDef.h"

namespace store {

class Connection;

// `fileName` in `folder`, matched without regard to letter case (an exact
// match wins). When nothing matches, the path as given.
std::filesystem::path resolveFile(const std::filesystem::path& folder, const std::string& fileName);

// Creates a new, empty table file. Refuses with store::Error when the file
// (in any letter case) exists already, so an existing table is never emptied.
// The file appears whole or not at all.
void createTableFile(const std::filesystem::path& file, const TableDef& def);

// The table file `fileName` in `folder` (any letter case), made empty from
// `def` when there is none; two processes making it at once both find it.
// Returns its path.
std::filesystem::path ensureTableFile(const std::filesystem::path& folder, const TableDef& def);

// CREATE TABLE and CREATE INDEX statements for a layout.
std::string createTableSql(const TableDef& def);

// Name of the single table a table file holds (its SQL name, whatever the
// file is called now). Throws when the file holds none or several.
std::string tableInFile(Connection& connection);

// The single table a table file holds, with its fields and named indexes as
// declared in the file. `fileName` fills TableDef::fileName.
TableDef readTableDef(Connection& connection, const std::string& fileName);

// Cuts UTF-8 text to at most `width` characters (code points).
std::string cutToWidth(const std::string& text, int width);

}  // namespace store
