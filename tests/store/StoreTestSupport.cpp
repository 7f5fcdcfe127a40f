/*
 * Implements the test helpers: RawDb wraps its own SQLite handle for reading and writing a table
 * file outside the engine, and the free functions drive an engine Table to create, open, fill and
 * read a file. Query results come back as text so tests compare plain strings.
 */
#include "store/StoreTestSupport.h"

#include <stdexcept>

#include "store/TableFile.h"

namespace storetest {

RawDb::RawDb(const std::filesystem::path& file) {
  // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite may return a handle even when open fails; a null handle means it could not allocate
    // one.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close_v2(db_);
    throw std::runtime_error("cannot open " + file.string() + ": " + msg);
  }
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

void RawDb::exec(const std::string& sql) {
  if (tryExec(sql) != SQLITE_OK) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
}

int RawDb::tryExec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

std::vector<std::vector<std::string>> RawDb::rows(const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
  std::vector<std::vector<std::string>> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      // SQL NULL has no text, so it reads as "<null>" to stay distinct from an empty string.
      row.push_back(p ? p : "<null>");
    }
    out.push_back(std::move(row));
  }
  // The message is read before finalize so it is the one from the failing step.
  std::string msg = sqlite3_errmsg(db_);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw std::runtime_error(sql + ": " + msg);
  return out;
}

std::string RawDb::scalar(const std::string& sql) {
  auto r = rows(sql);
  return r.empty() || r[0].empty() ? "<none>" : r[0][0];
}

std::filesystem::path makeTable(const std::filesystem::path& folder, const store::TableDef& def) {
  auto file = folder / def.fileName;
  store::createTableFile(file, def);
  return file;
}

void openTable(store::Table& table, const std::filesystem::path& folder, const std::string& fileName) {
  table.setDatabaseFolder(folder);
  table.setTableName(fileName);
  table.open();
}

void addRow(store::Table& table, const Fields& fields) {
  table.append();
  for (const auto& [name, value] : fields) table.setValue(name, value);
  table.post();
}

std::vector<std::string> column(store::Table& table, const std::string& field) {
  std::vector<std::string> out;
  // Ends with the cursor at eof.
  for (table.first(); !table.eof(); table.next()) out.push_back(table.asString(field));
  return out;
}

}  // namespace storetest
