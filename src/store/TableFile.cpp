#include "store/TableFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <random>

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"

namespace fs = std::filesystem;

namespace store {

fs::path resolveFile(const fs::path& folder, const std::string& fileName) {
  fs::path exact = folder / fileName;
  std::error_code ec;
  if (fs::exists(exact, ec)) return exact;
  // The error_code overloads stop the scan quietly on an unreadable folder, and the exact path is
  // then returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (sameName(name, fileName)) return it->path();
  }
  return exact;
}

static std::string declaredType(const FieldDef& f) {
  switch (f.type) {
    case FieldType::Text: return "VARCHAR(" + std::to_string(f.width) + ")";
    case FieldType::Memo: return "TEXT";
    case FieldType::Float: return "REAL";
    case FieldType::Date: return "DATE";
    case FieldType::Boolean: return "BOOLEAN";
    // This declaration makes the column an alias of the rowid; parseField maps INTEGER with pk
    // back to AutoInc.
    case FieldType::AutoInc: return "INTEGER PRIMARY KEY AUTOINCREMENT";
  }
  return "TEXT";
}

// Each statement ends with ";\n", so createTableFile can run the whole string as one script
// between BEGIN and COMMIT.
std::string createTableSql(const TableDef& def) {
  std::string table = quoteIdent(def.tableName());
  std::string sql = "CREATE TABLE " + table + " (";
  for (size_t i = 0; i < def.fields.size(); ++i) {
    const auto& f = def.fields[i];
    sql += (i ? ", " : "") + quoteIdent(f.name) + " " + declaredType(f);
    if (f.required) sql += " NOT NULL";
  }
  sql += ");\n";
  for (const auto& ix : def.indexes) {
    sql += std::string("CREATE ") + (ix.unique ? "UNIQUE " : "") + "INDEX " + quoteIdent(ix.name) + " ON " +
           table + " (";
    for (size_t i = 0; i < ix.fields.size(); ++i) sql += (i ? ", " : "") + quoteIdent(ix.fields[i]);
    sql += ");\n";
  }
  return sql;
}

void createTableFile(const fs::path& file, const TableDef& def) {
  std::string label = def.tableName();
  // The existence check goes through resolveFile, so a file differing only in letter case also
  // blocks creation.
  fs::path existing = resolveFile(file.parent_path(), file.filename().string());
  std::error_code ec;
  if (fs::exists(existing, ec)) throw Error(label, "", "Table file exists already: " + existing.string());
  // Checked here, or the failure would name the temporary file below.
  fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  if (!fs::is_directory(folder, ec))
    throw Error(label, "", "Cannot create table file " + file.string() + ": the folder does not exist");
  if (::access(folder.c_str(), W_OK) != 0)
    throw Error(label, "", "Cannot create table file " + file.string() + ": " + std::strerror(errno));

  // Build under a temporary name and link it into place: a crash leaves at
  // worst a stray temporary file, never a half-made table, and link() refuses
  // to replace a file that appeared meanwhile.
  std::random_device rd;
  fs::path tmp = file;
  // The random suffix keeps two processes creating the same table from sharing one temporary file.
  tmp += ".new-" + std::to_string(rd());
  try {
    auto c = Connection::create(tmp, label);
    c->exec("BEGIN; " + createTableSql(def) + "COMMIT;");
  } catch (...) {
    fs::remove(tmp, ec);
    throw;
  }
  // link() fails (EEXIST) when the name appeared after the check above; ensureTableFile then finds
  // that file and uses it.
  if (::link(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    fs::remove(tmp, ec);
    throw Error(label, "", "Cannot create table file " + file.string() + ": " + std::strerror(err));
  }
  // After link() the data has two names, and removing the temporary name leaves only the table
  // file.
  fs::remove(tmp, ec);
}

// Unrecognised declared types fall back to Memo. For example, "varchar(30)" gives Text of width
// 30, and "BIGINT" gives Float.
static FieldDef parseField(const std::string& name, const std::string& type, bool notNull, bool pk) {
  std::string t = upperAscii(type);
  FieldDef f{name, FieldType::Memo, 0, notNull};
  if (t.rfind("VARCHAR", 0) == 0) {
    f.type = FieldType::Text;
    auto open = t.find('(');
    // atoi stops at ')'. A bare "VARCHAR" gives width 0, which cutToWidth treats as no limit.
    f.width = open == std::string::npos ? 0 : std::atoi(t.c_str() + open + 1);
  } else if (t == "REAL" || t == "FLOAT" || t == "DOUBLE") {
    f.type = FieldType::Float;
  } else if (t == "DATE") {
    f.type = FieldType::Date;
  } else if (t == "BOOLEAN") {
    f.type = FieldType::Boolean;
  } else if (t.rfind("INTEGER", 0) == 0 && pk) {
    f.type = FieldType::AutoInc;
    f.required = false;
  } else if (t.rfind("INT", 0) == 0) {
    f.type = FieldType::Float;
  }
  return f;
}

fs::path ensureTableFile(const fs::path& folder, const TableDef& def) {
  fs::path file = resolveFile(folder, def.fileName);
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  try {
    createTableFile(file, def);
  } catch (const Error&) {
    // Made a moment ago by another process? Then it is there now.
    file = resolveFile(folder, def.fileName);
    // The failure is rethrown only when no file exists even now.
    if (!fs::exists(file, ec)) throw;
  }
  return file;
}

std::string tableInFile(Connection& c) {
  // This query skips SQLite's own tables, such as sqlite_sequence, which AUTOINCREMENT creates.
  // The ESCAPE makes '_' literal.
  auto st = c.prepare("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  std::string table;
  int n = 0;
  while (st.step()) {
    table = st.column(0).toString();
    ++n;
  }
  if (n != 1)
    throw fileError(c.label(), "Not a table file (it holds " + std::to_string(n) + " tables): " + c.file().string());
  // A file copied over another (COrd.DAT over COrdsub.DAT) would otherwise be
  // used as the table its name promises, and keep only the fields both share.
  std::string base = c.file().filename().string();
  // The base name ends at the first dot, so "Orders.DAT" gives "Orders" and "a.b.DAT" gives "a".
  base = base.substr(0, base.find('.'));
  if (!sameName(table, base))
    throw fileError(c.label(), "Wrong table file: " + c.file().string() + " holds the table " + table + ", not " + base);
  return table;
}

TableDef readTableDef(Connection& c, const std::string& fileName) {
  TableDef def;
  def.fileName = fileName;
  std::string table = tableInFile(c);
  {
    auto st = c.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
    st.bind(1, table);
    while (st.step())
      def.fields.push_back(parseField(st.column(0).toString(), st.column(1).toString(), st.columnInteger(2) != 0,
                                      st.columnInteger(3) != 0));
  }
  {
    // origin 'c' keeps indexes made by CREATE INDEX and drops those made by UNIQUE or PRIMARY KEY
    // constraints, so primary is set only for an index literally named PRIMARY.
    auto st = c.prepare("SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c'");
    st.bind(1, table);
    while (st.step()) {
      IndexDef ix;
      ix.name = st.column(0).toString();
      ix.unique = st.columnInteger(1) != 0;
      ix.primary = sameName(ix.name, "PRIMARY");
      def.indexes.push_back(ix);
    }
  }
  for (auto& ix : def.indexes) {
    // Ordering by seqno gives the columns in their order within the index.
    auto st = c.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    st.bind(1, ix.name);
    while (st.step()) ix.fields.push_back(st.column(0).toString());
  }
  // Keep the index list in a stable order (declaration order is lost).
  std::sort(def.indexes.begin(), def.indexes.end(),
            [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; });
  return def;
}

std::string cutToWidth(const std::string& text, int width) {
  // The byte count bounds the character count, so text of at most width bytes returns at once.
  if (width <= 0 || int(text.size()) <= width) return text;
  int chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only UTF-8 continuation bytes (10xxxxxx) fail this test, so each code point is counted at
    // its first byte. For example, "héllo" with width 2 is cut at the 'l', giving "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == width) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace store
