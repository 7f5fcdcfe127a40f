// Helpers shared by the table engine's tests: small table files made with the
// engine itself, and a plain SQLite connection that plays the other program
// (the sqlite3 shell, the mail library) writing the same file.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "store/Table.h"
#include "store/TableDef.h"
#include "store/Value.h"

namespace storetest {

// A connection that owes nothing to the engine. Its busy timeout is 0, so a
// lock left behind by a cursor shows at once instead of after a wait.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& file);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // Runs SQL; throws std::runtime_error with SQLite's message on failure.
  void exec(const std::string& sql);
  // Runs SQL and returns SQLite's result code instead of throwing.
  int tryExec(const std::string& sql);
  // Every row of a query, each column as text; NULL reads as "<null>".
  std::vector<std::vector<std::string>> rows(const std::string& sql);
  // First column of the first row ("<none>" when there is no row).
  std::string scalar(const std::string& sql);
  sqlite3* handle() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

using Fields = std::vector<std::pair<std::string, store::Value>>;

// Creates `def` in `folder` and returns the file's path.
std::filesystem::path makeTable(const std::filesystem::path& folder, const store::TableDef& def);

// Points `table` at `fileName` in `folder` and opens it.
void openTable(store::Table& table, const std::filesystem::path& folder, const std::string& fileName);

// Appends and posts one row.
void addRow(store::Table& table, const Fields& fields);

// asString(field) of every row in the cursor's order. Moves the cursor.
std::vector<std::string> column(store::Table& table, const std::string& field);

}  // namespace storetest
