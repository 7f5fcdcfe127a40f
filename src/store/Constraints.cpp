/*
 * Checks text against field widths and enforces unique keys in which null and empty text are one
 * value. For the keys it reads the key of the row just written, then looks for any other row with
 * the same key.
 */
#include "store/Constraints.h"

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"

namespace store {

int textLength(std::string_view text) {
  int chars = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars;
}

void checkWidth(const TableDef& def, const std::string& field, const std::string& text) {
  const FieldDef* f = def.field(field);
  // A width of zero or less sets no limit.
  if (!f || f->type != FieldType::Text || f->width <= 0) return;
  int length = textLength(text);
  if (length <= f->width) return;
  throw Error(def.tableName(), f->name,
              "Field '" + f->name + "' takes at most " + std::to_string(f->width) +
                  " characters; \"" + text + "\" has " + std::to_string(length));
}

bool hasUniqueKey(const TableDef& def) {
  for (const IndexDef& ix : def.indexes)
    if (ix.unique && !ix.fields.empty()) return true;
  return false;
}

void checkUniqueKeys(Connection& c, const std::string& sqlName, const TableDef& def, std::int64_t rowid,
                     const std::string& label, const std::vector<std::string>* updatedFields) {
  for (const IndexDef& ix : def.indexes) {
    if (!ix.unique || ix.fields.empty()) continue;
    if (updatedFields) {
      bool touched = false;
      for (const auto& k : ix.fields)
        for (const auto& u : *updatedFields) touched = touched || sameName(k, u);
      if (!touched) continue;
    }
    std::string cols;
    for (const auto& f : ix.fields) cols += (cols.empty() ? "" : ", ") + quoteIdent(f);
    std::vector<Value> key;
    {
      auto st = c.prepare("SELECT " + cols + " FROM " + sqlName + " WHERE rowid = ?");
      st.bind(1, rowid);
      if (!st.step()) continue;
      for (size_t i = 0; i < ix.fields.size(); ++i) key.push_back(st.column(int(i)));
    }
    // A non-empty key field compares with '=' so that the index serves it.
    std::string where = "rowid <> ?";
    std::vector<const Value*> bound;
    for (size_t i = 0; i < ix.fields.size(); ++i) {
      std::string f = quoteIdent(ix.fields[i]);
      bool empty = key[i].isNull() || (key[i].isText() && key[i].text().empty());
      // Example: the key (Code, Site) = ('A', null) gives rowid <> ? AND "Code" = ? AND ("Site" IS
      // NULL OR "Site" = ''), with `rowid` as parameter 1 and 'A' as parameter 2.
      if (empty) {
        where += " AND (" + f + " IS NULL OR " + f + " = '')";
      } else {
        where += " AND " + f + " = ?";
        bound.push_back(&key[i]);
      }
    }
    auto st = c.prepare("SELECT 1 FROM " + sqlName + " WHERE " + where + " LIMIT 1");
    st.bind(1, rowid);
    for (size_t i = 0; i < bound.size(); ++i) st.bind(int(i) + 2, *bound[i]);
    if (!st.step()) continue;
    // Worded as the engine words SQLite's own refusal.
    std::string names;
    for (const auto& f : ix.fields) names += (names.empty() ? "" : ", ") + def.tableName() + "." + f;
    // The error names the index's first field.
    throw Error(label, ix.fields.front(), "Key violation: " + names);
  }
}

}  // namespace store
