// One SQLite connection to a table file, with a cache of prepared statements.
// Statements are reset as soon as a Statement goes out of scope, so a
// connection never holds a read transaction between calls: other connections
// (the mail and engine libraries, other cursors) can always write.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/Value.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace store {

// How long a connection waits for another writer before it reports the file
// as locked. Process-wide; tests lower it.
void setBusyTimeout(int milliseconds);
int busyTimeout();

class Connection;

class Statement {
 public:
  Statement(Connection& connection, sqlite3_stmt* stmt) : conn_(&connection), stmt_(stmt) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept : conn_(o.conn_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
  ~Statement();

  void bind(int index, const Value& v);  // 1-based
  // Binds without SQLite taking a copy of text: `v` must live until this
  // Statement is gone (it clears its bindings then).
  void bindStatic(int index, const Value& v);
  // The same for parameters 1..n, from the values in order.
  void bindAllStatic(const std::vector<Value>& values);
  // Binds ":name" when the statement uses it; a parameter it does not use is ignored.
  void bind(const std::string& name, const Value& v);
  // Steps once: true while a row is there. Failures throw store::Error.
  bool step();
  Value column(int index) const;  // 0-based
  std::int64_t columnInteger(int index) const;
  // Raw access for readers that keep the bytes themselves: the type as
  // SQLite reports it (SQLITE_INTEGER ... SQLITE_NULL), a double, and text
  // that stays valid until the next step or column call.
  int columnType(int index) const;
  double columnDouble(int index) const;
  std::string_view columnText(int index) const;
  // The column as one value object: reading type and content from it costs
  // one API call instead of one per question.
  sqlite3_value* columnValue(int index) const;
  int columnCount() const;
  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Connection* conn_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens an existing table file read-write and checks that it is one.
  // `label` (the table name) goes into every error message.
  static std::shared_ptr<Connection> open(const std::filesystem::path& file, std::string label);
  // Opens or creates a database file (for building new table files).
  static std::shared_ptr<Connection> create(const std::filesystem::path& file, std::string label);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Statement prepare(const std::string& sql);  // cached; valid while this connection lives
  // The cached statement itself, for callers that run it row after row and
  // would otherwise hash its text each time: wrap it in a Statement to use it.
  sqlite3_stmt* prepared(const std::string& sql);
  void exec(const std::string& sql);
  bool inTransaction() const;
  std::int64_t lastInsertRowid() const;
  int changes() const;

  const std::filesystem::path& file() const { return file_; }
  const std::string& label() const { return label_; }
  void setLabel(std::string label) { label_ = std::move(label); }
  sqlite3* handle() const { return db_; }

  // Turns an SQLite result code into a store::Error naming table and field.
  [[noreturn]] void fail(int rc, const std::string& context = {}) const;

 private:
  Connection(std::filesystem::path file, std::string label) : file_(std::move(file)), label_(std::move(label)) {}
  std::filesystem::path file_;
  std::string label_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// RAII transaction on one connection (and every file attached to it).
// Rolls back unless commit() was called. Nested scopes join the outer one.
class Transaction {
 public:
  explicit Transaction(Connection& connection, bool immediate = true);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& conn_;
  bool owner_ = false;
  bool done_ = false;
};

}  // namespace store
