// Layout of a table file: its fields in file order and its named indexes.
#pragma once

#include <string>
#include <vector>

namespace store {

enum class FieldType {
  Text,     // VARCHAR(width): cut to `width` characters on store
  Memo,     // TEXT of any length
  Float,    // REAL, IEEE double, never rounded
  Date,     // DATE, stored as text YYYY-MM-DD
  Boolean,  // BOOLEAN, stored as 0/1
  AutoInc,  // INTEGER PRIMARY KEY AUTOINCREMENT, assigned on post
};

struct FieldDef {
  std::string name;
  FieldType type = FieldType::Text;
  int width = 0;  // characters; Text only
  bool required = false;
};

struct IndexDef {
  std::string name;                 // the index name callers order by ("I_NO")
  std::vector<std::string> fields;  // key fields, most significant first
  bool unique = false;
  // The primary index orders the table when no other order is chosen.
  bool primary = false;
};

struct TableDef {
  std::string fileName;  // "CQuo.DAT"; the table inside is named after its base name
  std::vector<FieldDef> fields;
  std::vector<IndexDef> indexes;

  // Base name of fileName: the SQL name of the table inside the file.
  std::string tableName() const;
  // Field by name without regard to case; nullptr when absent.
  const FieldDef* field(const std::string& name) const;
};

// Shorthands that keep long table lists readable.
inline FieldDef text(std::string name, int width, bool required = false) {
  return {std::move(name), FieldType::Text, width, required};
}
inline FieldDef memo(std::string name) { return {std::move(name), FieldType::Memo, 0, false}; }
inline FieldDef real(std::string name) { return {std::move(name), FieldType::Float, 0, false}; }
inline FieldDef date(std::string name) { return {std::move(name), FieldType::Date, 0, false}; }
inline FieldDef boolean(std::string name, bool required = false) {
  return {std::move(name), FieldType::Boolean, 0, required};
}
inline FieldDef autoInc(std::string name) { return {std::move(name), FieldType::AutoInc, 0, false}; }

}  // namespace store
