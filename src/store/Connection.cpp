/*
 * Wraps the SQLite C API for the table store. Connection opens a file, caches one prepared
 * statement per SQL text and turns result codes into store::Error. Statement borrows a cached
 * handle, binds and steps it, and resets it when it goes out of scope. Transaction begins a
 * transaction on a connection and either commits it or rolls it back. A Statement must not outlive
 * its Connection, whose destructor finalizes every cached handle.
 */
#include "store/Connection.h"

#include <sqlite3.h>

#include <atomic>

#include "store/Error.h"
#include "store/FaultyFile.h"

namespace store {

// Read only when a connection opens, so a change reaches connections opened afterwards and not
// those already open.
static std::atomic<int> g_busyTimeout{5000};
void setBusyTimeout(int milliseconds) { g_busyTimeout = milliseconds; }
int busyTimeout() { return g_busyTimeout; }

// ---- Statement ----------------------------------------------------------

Statement::~Statement() {
  // A moved-from Statement has a null handle and skips this. Clearing the bindings returns the
  // shared cached handle with no pointers left into text bound by bindStatic.
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
}

void Statement::bind(int index, const Value& v) {
  int rc;
  if (v.isNull())
    rc = sqlite3_bind_null(stmt_, index);
  else if (v.isInteger())
    rc = sqlite3_bind_int64(stmt_, index, v.integer());
  else if (v.isReal())
    rc = sqlite3_bind_double(stmt_, index, v.real());
  else
    rc = sqlite3_bind_text(stmt_, index, v.text().data(), int(v.text().size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) conn_->fail(rc, "binding a value");
}

namespace {
// Text is bound with SQLITE_STATIC, so SQLite reads the caller's buffer at each step instead of
// copying it.
int bindNoCopy(sqlite3_stmt* st, int index, const Value& v) {
  if (v.isText()) return sqlite3_bind_text(st, index, v.text().data(), int(v.text().size()), SQLITE_STATIC);
  if (v.isReal()) return sqlite3_bind_double(st, index, v.real());
  if (v.isInteger()) return sqlite3_bind_int64(st, index, v.integer());
  return sqlite3_bind_null(st, index);
}
}  // namespace

void Statement::bindStatic(int index, const Value& v) {
  int rc = bindNoCopy(stmt_, index, v);
  if (rc != SQLITE_OK) conn_->fail(rc, "binding a value");
}

void Statement::bindAllStatic(const std::vector<Value>& values) {
  for (size_t i = 0; i < values.size(); ++i) {
    int rc = bindNoCopy(stmt_, int(i) + 1, values[i]);
    if (rc != SQLITE_OK) conn_->fail(rc, "binding a value");
  }
}

void Statement::bind(const std::string& name, const Value& v) {
  // Prefixes ':' unless it is present, so "Name" and ":Name" find the same parameter. An index of
  // 0, from an unused or empty name, binds nothing.
  std::string key = name.empty() || name[0] == ':' ? name : ":" + name;
  int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
  if (index > 0) bind(index, v);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The extended code is taken before sqlite3_reset, so it is the step's own code; 0 falls back to
  // `rc`.
  int code = sqlite3_extended_errcode(conn_->handle());
  sqlite3_reset(stmt_);
  conn_->fail(code ? code : rc);
}

Value Statement::column(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER: return Value(std::int64_t(sqlite3_column_int64(stmt_, index)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(stmt_, index));
    case SQLITE_NULL: return Value();
    // Text and blob columns both come back as text Values holding the column's bytes.
    default: {
      auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
      return Value(std::string(p, size_t(sqlite3_column_bytes(stmt_, index))));
    }
  }
}

std::int64_t Statement::columnInteger(int index) const { return sqlite3_column_int64(stmt_, index); }
int Statement::columnCount() const { return sqlite3_column_count(stmt_); }
int Statement::columnType(int index) const { return sqlite3_column_type(stmt_, index); }
double Statement::columnDouble(int index) const { return sqlite3_column_double(stmt_, index); }
sqlite3_value* Statement::columnValue(int index) const { return sqlite3_column_value(stmt_, index); }
std::string_view Statement::columnText(int index) const {
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return p ? std::string_view(p, size_t(sqlite3_column_bytes(stmt_, index))) : std::string_view();
}

// ---- Connection ---------------------------------------------------------

static std::shared_ptr<Connection> openWith(std::shared_ptr<Connection> c, int flags, sqlite3** db) {
  int rc = sqlite3_open_v2(c->file().c_str(), db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A null handle means SQLite could not allocate one. Otherwise the message is taken before the
    // handle is closed, which SQLite needs even after a failed open.
    std::string msg = *db ? sqlite3_errmsg(*db) : "out of memory";
    sqlite3_close_v2(*db);
    *db = nullptr;
    std::error_code ec;
    if (!std::filesystem::exists(c->file(), ec))
      throw fileError(c->label(), "Table file not found: " + c->file().string());
    throw fileError(c->label(), "Cannot open table file " + c->file().string() + ": " + msg);
  }
  // Extended codes let fail() tell a NOT NULL violation from a unique one.
  sqlite3_extended_result_codes(*db, 1);
  sqlite3_busy_timeout(*db, busyTimeout());
  return c;
}

std::shared_ptr<Connection> Connection::open(const std::filesystem::path& file, std::string label) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec))
    throw fileError(label, "Table file not found: " + file.string());
  // Built with new because make_shared cannot reach the private constructor.
  std::shared_ptr<Connection> c(new Connection(file, std::move(label)));
  // One thread uses a connection at a time: skip SQLite's per-call mutex.
  openWith(c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &c->db_);
  // SQLite opens lazily: read the catalogue now, so that a file that is no
  // table file is refused here and not at the first post.
  c->exec("SELECT count(*) FROM sqlite_master");
  return c;
}

std::shared_ptr<Connection> Connection::create(const std::filesystem::path& file, std::string label) {
  std::shared_ptr<Connection> c(new Connection(file, std::move(label)));
  return openWith(c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, &c->db_);
}

Connection::~Connection() {
  // Cached statements are finalized first, because sqlite3_close_v2 keeps the database open until
  // they are.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

Statement Connection::prepare(const std::string& sql) { return Statement(*this, prepared(sql)); }

sqlite3_stmt* Connection::prepared(const std::string& sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  // Keyed by the exact SQL text. Every Statement made from the same text shares this one handle,
  // so one must be finished before the next is used.
  int rc = sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) fail(rc, "preparing " + sql);
  cache_.emplace(sql, stmt);
  return stmt;
}

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  sqlite3_free(err);
  if (rc != SQLITE_OK) fail(sqlite3_extended_errcode(db_));
}

bool Connection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
std::int64_t Connection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
int Connection::changes() const { return sqlite3_changes(db_); }

void Connection::fail(int rc, const std::string& context) const {
  std::string msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  // Named after the file at fault, which with files attached may be another
  // than this connection's own.
  const std::string file = faultyFile(db_, rc, file_.string());
  // Example: an attached "/data/sites.db" at fault gives the label "sites".
  const std::string label = file == file_.string() ? label_ : std::filesystem::path(file).stem().string();
  // The low byte is the primary code, so every extended variant of BUSY, IOERR and the rest lands
  // in its case.
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      throw fileError(label, "Table file is locked by another user or program: " + file);
    case SQLITE_NOTADB:
      throw fileError(label, "Not a table file: " + file);
    case SQLITE_CORRUPT:
      throw fileError(label, "Table file is damaged: " + file);
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
      throw fileError(label, "Cannot write table file " + file + " (read-only file or folder?): " + msg);
    case SQLITE_FULL:
      throw fileError(label, "Disk full while writing " + file);
    case SQLITE_IOERR:
      throw fileError(label, "Input/output error on table file " + file + ": " + msg);
    case SQLITE_CONSTRAINT: {
      // SQLite names the column as "table.field" at the end of the message.
      std::string field;
      // Example: "UNIQUE constraint failed: Hosts.Code, Hosts.Site" gives "Hosts.Code, Hosts.Site"
      // after the colon, "Hosts.Code" before the comma and "Code" after the dot.
      auto colon = msg.rfind(": ");
      if (colon != std::string::npos) {
        field = msg.substr(colon + 2);
        auto comma = field.find(',');
        if (comma != std::string::npos) field.resize(comma);
        auto dot = field.find('.');
        if (dot != std::string::npos) field = field.substr(dot + 1);
      }
      // Data errors carry the connection's own label even when an attached file raised them.
      if (rc == SQLITE_CONSTRAINT_NOTNULL)
        throw Error(label_, field, "Field '" + field + "' must have a value");
      if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw Error(label_, field, "Key violation: " + msg.substr(colon == std::string::npos ? 0 : colon + 2));
      throw Error(label_, field, msg);
    }
    default:
      // The context, such as the SQL being prepared, goes in parentheses after SQLite's message.
      throw Error(label_, "", context.empty() ? msg : msg + " (" + context + ")");
  }
}

// ---- Transaction --------------------------------------------------------

Transaction::Transaction(Connection& connection, bool immediate) : conn_(connection) {
  // Only the outermost scope begins the transaction; a nested scope finds one open and joins it
  // without owning it. BEGIN IMMEDIATE takes the write lock at once, so a busy file fails here and
  // not at the first write.
  if (!conn_.inTransaction()) {
    conn_.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    owner_ = true;
  }
}

Transaction::~Transaction() {
  // Rolls back only a transaction this scope began and did not commit, and only if SQLite has not
  // already ended it. Errors are swallowed because this may run while an exception unwinds.
  if (owner_ && !done_ && conn_.inTransaction()) {
    try {
      conn_.exec("ROLLBACK");
    } catch (...) {
    }
  }
}

void Transaction::commit() {
  // A joined scope only marks itself done. If COMMIT throws, done_ stays false and the destructor
  // rolls back.
  if (owner_ && !done_) conn_.exec("COMMIT");
  done_ = true;
}

}  // namespace store
