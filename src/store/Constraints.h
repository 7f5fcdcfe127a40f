// Checks of a value or a written row against the layout of its table file:
// field widths for typed input, and unique keys in which an empty field and a
// null one are the same value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/TableDef.h"

namespace store {

class Connection;

// Characters (UTF-8 code points) in `text`, as a field width counts them.
int textLength(std::string_view text);

// Refuses text typed by a user or read from an import that is longer than its
// text field: the store would cut it on post, and a cut host name or code is a
// different one. Throws store::Error naming table, field and width. Fields of
// other types and unknown fields pass (the post reports those).
void checkWidth(const TableDef& def, const std::string& field, const std::string& text);

// Throws the key violation of the first unique index of `def` under which the
// row `rowid` of `sqlName` has a twin. SQLite's own unique index takes every
// null as distinct, and empty text is stored as null, so a key with an empty
// field would let duplicates in; here null and '' are one value. Run it after
// writing the row, inside the transaction of the write. For an update, pass
// the fields it set: an index none of them belongs to is not looked at, so a
// file that holds twins from before stays editable in its other fields.
void checkUniqueKeys(Connection& connection, const std::string& sqlName, const TableDef& def, std::int64_t rowid,
                     const std::string& label, const std::vector<std::string>* updatedFields = nullptr);

// True when `def` has an index that checkUniqueKeys() would look at.
bool hasUniqueKey(const TableDef& def);

}  // namespace store
