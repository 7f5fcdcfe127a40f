// Rows of several table files written in one commit: one SQLite connection on
// the first file with the others attached. The store keeps rollback journals,
// in which a commit across attached files is atomic, so a document's lines
// and header, or a send's log row and out-box row, are all there or none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/Connection.h"
#include "store/Table.h"
#include "store/TableDef.h"
#include "store/Value.h"

namespace trade {

// Field name -> value; text is cut to the field's width and "" stored as
// null, as a cursor stores it. Numbers are stored as given.
using Fields = std::vector<std::pair<std::string, store::Value>>;

// The values an open cursor holds for its current row, or the row it is
// editing: every field (`withNulls`) or only those with a value. They are
// already in stored form (cut to width, converted), since the cursor's own
// setters made them.
Fields rowOf(const store::Table& cursor, bool withNulls);

class JointWrite {
 public:
  // files[0] is table 0, and so on; at most ten. Begins the transaction.
  explicit JointWrite(const std::vector<std::filesystem::path>& files);
  // Rolls back unless commit() was called.
  ~JointWrite();
  JointWrite(const JointWrite&) = delete;
  JointWrite& operator=(const JointWrite&) = delete;

  std::int64_t insert(int table, const Fields& fields);
  // Throws store::Error when the row is gone.
  void update(int table, std::int64_t rowid, const Fields& fields);
  void commit();

 private:
  struct File {
    std::string sqlName;  // schema-qualified and quoted
    store::TableDef def;
  };
  const store::FieldDef& field(const File& f, const std::string& name) const;
  static store::Value stored(const store::FieldDef& d, const store::Value& v);

  std::shared_ptr<store::Connection> conn_;
  std::vector<File> files_;
  std::unique_ptr<store::Transaction> tx_;
};

}  // namespace trade
