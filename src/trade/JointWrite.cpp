/*
 * Writes rows into several table files through one SQLite connection and one transaction. The
 * constructor reads each file's layout, opens the connection on the first file and attaches the
 * others, then begins the transaction. insert() and update() check every field name against the
 * layout, put text into stored form and bind it, and the destructor ends the transaction before
 * detaching.
 */
#include "trade/JointWrite.h"

#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace trade {

// AutoInc fields are skipped, so a row passed to insert() leaves the counter to the target table.
Fields rowOf(const store::Table& cursor, bool withNulls) {
  Fields row;
  for (int i = 0; i < cursor.fieldCount(); ++i) {
    const auto& def = cursor.fieldDef(i);
    if (def.type == store::FieldType::AutoInc) continue;
    store::Value v = cursor.value(i);
    if (withNulls || !v.isNull()) row.emplace_back(def.name, std::move(v));
  }
  return row;
}

JointWrite::JointWrite(const std::vector<std::filesystem::path>& files) {
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    // File 0 is SQLite's "main" schema and file i is attached as "f" plus i, so files[2] is
    // addressed as f2.
    std::string schema = i == 0 ? "main" : "f" + std::to_string(i);
    File f;
    {
      // The layout is read on a connection of its own, as the cursors read it.
      auto c = store::Connection::open(file, file.stem().string());
      f.def = store::readTableDef(*c, file.filename().string());
      f.sqlName = schema + "." + store::quoteIdent(store::tableInFile(*c));
    }
    if (i == 0) {
      conn_ = store::Connection::open(file, f.def.tableName());
    } else {
      auto st = conn_->prepare("ATTACH DATABASE ? AS " + schema);
      st.bind(1, file.string());
      st.step();
    }
    files_.push_back(std::move(f));
  }
  // The transaction begins only after every ATTACH, because SQLite refuses to attach a database
  // inside an open transaction.
  tx_ = std::make_unique<store::Transaction>(*conn_);
}

JointWrite::~JointWrite() {
  // The transaction must end before DETACH, which SQLite refuses while one is open; detach errors
  // are swallowed so the destructor never throws.
  tx_.reset();
  for (size_t i = 1; i < files_.size(); ++i) {
    try {
      conn_->exec("DETACH DATABASE f" + std::to_string(i));
    } catch (...) {
    }
  }
}

void JointWrite::commit() { tx_->commit(); }

const store::FieldDef& JointWrite::field(const File& f, const std::string& name) const {
  const store::FieldDef* d = f.def.field(name);
  // An unknown name throws before any SQL is prepared, so a bad field leaves nothing half-written.
  if (!d) throw store::Error(f.def.tableName(), name, "Field '" + name + "' not found");
  return *d;
}

// Text as a cursor stores it: cut to the field's width, "" as null.
store::Value JointWrite::stored(const store::FieldDef& d, const store::Value& v) {
  // Non-text values pass unchanged; text into a non-Text field is kept whole.
  if (!v.isText()) return v;
  if (v.text().empty()) return {};
  return d.type == store::FieldType::Text ? store::Value(store::cutToWidth(v.text(), d.width)) : v;
}

std::int64_t JointWrite::insert(int table, const Fields& fields) {
  const File& f = files_.at(size_t(table));
  std::string cols, marks;
  for (const auto& [name, v] : fields) {
    cols += (cols.empty() ? "" : ", ") + store::quoteIdent(field(f, name).name);
    marks += marks.empty() ? "?" : ", ?";
  }
  // With no fields there is no column list, since "()" is not valid SQL.
  auto st = conn_->prepare(cols.empty() ? "INSERT INTO " + f.sqlName + " DEFAULT VALUES"
                                        : "INSERT INTO " + f.sqlName + " (" + cols + ") VALUES (" + marks + ")");
  for (size_t i = 0; i < fields.size(); ++i) st.bind(int(i) + 1, stored(field(f, fields[i].first), fields[i].second));
  st.step();
  return conn_->lastInsertRowid();
}

void JointWrite::update(int table, std::int64_t rowid, const Fields& fields) {
  if (fields.empty()) return;
  const File& f = files_.at(size_t(table));
  std::string sets;
  for (const auto& [name, v] : fields) sets += (sets.empty() ? "" : ", ") + store::quoteIdent(field(f, name).name) + " = ?";
  auto st = conn_->prepare("UPDATE " + f.sqlName + " SET " + sets + " WHERE rowid = ?");
  for (size_t i = 0; i < fields.size(); ++i) st.bind(int(i) + 1, stored(field(f, fields[i].first), fields[i].second));
  // The rowid takes the placeholder after the last SET value.
  st.bind(int(fields.size()) + 1, rowid);
  st.step();
  // Zero changes means no row has that rowid any more.
  if (conn_->changes() != 1) throw store::Error(f.def.tableName(), "", "Record has been deleted by another user");
}

}  // namespace trade
