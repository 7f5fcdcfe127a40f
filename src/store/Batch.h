// Writes to several table files that commit together: one SQLite connection
// on the first file with the others attached (the store uses rollback
// journals, in which a commit across attached files is atomic). Processing an
// in-box row, sending a document and recalculating one use it, so that a crash
// leaves either none or all of their rows written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/Connection.h"
#include "store/TableDef.h"
#include "store/Value.h"

namespace store {

// Field name -> value; text is cut to the field's width, "" is stored as null.
using Fields = std::vector<std::pair<std::string, Value>>;

class Batch {
  struct Attached {
    std::string sqlName;  // quoted, with its schema
    TableDef def;
  };

 public:
  // `mainFile` is known as "main". Throws Error when it is not a table file.
  explicit Batch(const std::filesystem::path& mainFile);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Attaches a table file under `alias` (outside of run() only). At most nine.
  void attach(const std::string& alias, const std::filesystem::path& file);
  void detach(const std::string& alias);
  bool attached(const std::string& alias) const { return tables_.count(alias) > 0; }

  // Runs `body` in one transaction and commits; an exception rolls all back.
  void run(const std::function<void()>& body);

  // For use inside run():
  std::int64_t insert(const std::string& alias, const Fields& fields);
  // Inserts many rows of the same fields: names are resolved and the
  // statement is made once, each row only binds and steps. `values` holds
  // one value per field of `fields`, in that order.
  class Inserter {
   public:
    std::int64_t insert(const std::vector<Value>& values);

   private:
    friend class Batch;
    Inserter(Batch& batch, const Attached& table) : batch_(batch), table_(table) {}
    Batch& batch_;
    const Attached& table_;
    std::vector<const FieldDef*> fields_;
    std::string sql_;
    bool keyed_ = false;
  };
  Inserter inserter(const std::string& alias, const std::vector<std::string>& fields);
  void update(const std::string& alias, std::int64_t rowid, const Fields& fields);
  void remove(const std::string& alias, std::int64_t rowid);
  // The row last in insertion order; nullopt when the table is empty.
  std::optional<std::int64_t> lastRow(const std::string& alias);
  // The first row, in insertion order, whose `field` equals `value` exactly.
  std::optional<std::int64_t> find(const std::string& alias, const std::string& field, const Value& value);
  // Moves the rows of main whose `noteField` is neither null nor empty into
  // the table attached as `alias`, fields matched by name, in insertion order.
  // Returns how many rows moved.
  int moveFinished(const std::string& alias, const std::string& noteField);
  // Moves the row `rowid` of `from`, or every row of `from` whose `field`
  // equals `value`, into `to` (both attached), fields matched by name, in
  // insertion order. Returns how many rows moved.
  int moveRow(const std::string& from, const std::string& to, std::int64_t rowid);
  int moveRows(const std::string& from, const std::string& to, const std::string& field, const Value& value);
  // Throws Error naming `to` and the field when a field of `from` has no
  // namesake in `to`: a move must not drop a value on the way.
  void requireFields(const std::string& from, const std::string& to) const;
  // A field of the row `rowid`; nullopt when the row is gone.
  std::optional<Value> get(const std::string& alias, std::int64_t rowid, const std::string& field);

 private:
  const Attached& table(const std::string& alias) const;
  Value stored(const Attached& t, const std::string& field, const Value& v, std::string& name) const;
  // Copies the rows of `from` matching `where` into `to`, deletes them, and
  // checks that as many went as came.
  int move(const Attached& from, const Attached& to, const std::string& where, const std::vector<Value>& params);

  std::shared_ptr<Connection> conn_;
  std::map<std::string, Attached> tables_;
};

class Table;

// The values a cursor holds for its current row, or the row it is editing,
// in stored form: every field but auto-increment ones (`withNulls`) or only
// those with a value.
Fields rowValues(const Table& cursor, bool withNulls);

// Runs the crash hook of testing::setCrashPoint at a named point.
void crashPoint(std::string_view where);

}  // namespace store
