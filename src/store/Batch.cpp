/*
 * Runs writes on table files through one connection opened on a main file, with other table files
 * attached under aliases. Each entry in tables_ keeps the layout read from its file and the
 * table's qualified SQL name. All statements look up an alias through table(), which throws for
 * one not open. Values written by field name pass through stored(), which maps the field to its
 * stored name, turns empty text into null and cuts text to the field's width. run commits only
 * when its body returns, so several writes land together. move copies rows and then deletes the
 * same rows, refusing when the two counts differ.
 */
#include "store/Batch.h"

#include "store/MoveRow.h"
#include "store/Table.h"

#include "store/Constraints.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace store {

// The connection is opened on the main file, and the table inside it is addressed as "main.",
// which is SQLite's name for that database.
Batch::Batch(const std::filesystem::path& mainFile) {
  conn_ = Connection::open(mainFile, mainFile.stem().string());
  Attached t;
  t.def = readTableDef(*conn_, mainFile.filename().string());
  t.sqlName = "main." + quoteIdent(tableInFile(*conn_));
  tables_["main"] = std::move(t);
}

Batch::~Batch() {
  for (auto& [alias, t] : tables_) {
    if (alias == "main") continue;
    // Errors are swallowed because a destructor must not throw. "main" is the opened database
    // itself and is never detached.
    try {
      conn_->exec("DETACH DATABASE " + quoteIdent(alias));
    } catch (...) {
    }
  }
}

// The layout is read before ATTACH, so a file that cannot be read throws with nothing attached and
// tables_ unchanged.
void Batch::attach(const std::string& alias, const std::filesystem::path& file) {
  Attached t;
  {
    // The layout is read on a connection of its own, as the store reads it.
    auto c = Connection::open(file, file.stem().string());
    t.def = readTableDef(*c, file.filename().string());
    t.sqlName = quoteIdent(alias) + "." + quoteIdent(tableInFile(*c));
  }
  // The path is bound as a parameter; the alias, which cannot be bound, is quoted as an
  // identifier.
  auto st = conn_->prepare("ATTACH DATABASE ? AS " + quoteIdent(alias));
  st.bind(1, file.string());
  st.step();
  // Registered only after the ATTACH step has returned.
  tables_[alias] = std::move(t);
}

void Batch::detach(const std::string& alias) {
  // An alias that is not attached is ignored.
  if (!tables_.erase(alias)) return;
  conn_->exec("DETACH DATABASE " + quoteIdent(alias));
}

// commit is reached only when body returns normally. Users' changeSupervisor relies on this so
// that clearing the old supervisors and setting the new one land together.
void Batch::run(const std::function<void()>& body) {
  Transaction tx(*conn_);
  body();
  tx.commit();
}

const Batch::Attached& Batch::table(const std::string& alias) const {
  auto it = tables_.find(alias);
  if (it == tables_.end()) throw Error(alias, "", "Table is not open");
  return it->second;
}

Value Batch::stored(const Attached& t, const std::string& field, const Value& v,
                           std::string& name) const {
  const FieldDef* f = t.def.field(field);
  // Our own tables carry every field we write: one without is damaged.
  if (!f) throw Error(t.def.tableName(), field, "Field '" + field + "' not found", Error::Cause::File);
  name = f->name;
  if (!v.isText()) return v;
  // Empty text becomes null, so find and moveRows treat an empty key as naming no row.
  if (v.text().empty()) return {};
  if (f->type == FieldType::Text) return cutToWidth(v.text(), f->width);
  return v;
}

std::int64_t Batch::insert(const std::string& alias, const Fields& fields) {
  const Attached& t = table(alias);
  // With no fields, the row takes every column's default.
  if (fields.empty()) {
    conn_->prepare("INSERT INTO " + t.sqlName + " DEFAULT VALUES").step();
    std::int64_t rowid = conn_->lastInsertRowid();
    checkUniqueKeys(*conn_, t.sqlName, t.def, rowid, t.def.tableName());
    return rowid;
  }
  std::string cols, marks;
  std::vector<Value> values;
  for (const auto& [field, v] : fields) {
    std::string name;
    values.push_back(stored(t, field, v, name));
    cols += (cols.empty() ? "" : ", ") + quoteIdent(name);
    // One placeholder per field; three fields give "?, ?, ?".
    marks += marks.empty() ? "?" : ", ?";
  }
  auto st = conn_->prepare("INSERT INTO " + t.sqlName + " (" + cols + ") VALUES (" + marks + ")");
  for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
  st.step();
  std::int64_t rowid = conn_->lastInsertRowid();
  // The unique keys are checked against the new row after the insert.
  checkUniqueKeys(*conn_, t.sqlName, t.def, rowid, t.def.tableName());
  return rowid;
}

// The column list and SQL are built once here; each insert() prepares and binds them afresh.
Batch::Inserter Batch::inserter(const std::string& alias, const std::vector<std::string>& fields) {
  const Attached& t = table(alias);
  Inserter ins(*this, t);
  std::string cols, marks;
  for (const std::string& field : fields) {
    const FieldDef* f = t.def.field(field);
    if (!f) throw Error(t.def.tableName(), field, "Field '" + field + "' not found", Error::Cause::File);
    ins.fields_.push_back(f);
    cols += (cols.empty() ? "" : ", ") + quoteIdent(f->name);
    marks += marks.empty() ? "?" : ", ?";
  }
  ins.sql_ = fields.empty() ? "INSERT INTO " + t.sqlName + " DEFAULT VALUES"
                            : "INSERT INTO " + t.sqlName + " (" + cols + ") VALUES (" + marks + ")";
  // Tables without a unique key skip the check on every insert.
  ins.keyed_ = hasUniqueKey(t.def);
  return ins;
}

std::int64_t Batch::Inserter::insert(const std::vector<Value>& values) {
  // Values are matched to fields by position, so the counts must agree.
  if (values.size() != fields_.size())
    throw Error(table_.def.tableName(), "", "Values and fields differ in number");
  auto st = batch_.conn_->prepare(sql_);
  for (size_t i = 0; i < values.size(); ++i) {
    const Value& v = values[i];
    // As stored() does: empty text as null, text cut to its field's width.
    if (v.isText() && v.text().empty())
      st.bind(int(i) + 1, Value());
    else if (v.isText() && fields_[i]->type == FieldType::Text && v.text().size() > size_t(fields_[i]->width))
      st.bind(int(i) + 1, cutToWidth(v.text(), fields_[i]->width));
    else
      st.bind(int(i) + 1, v);
  }
  st.step();
  std::int64_t rowid = batch_.conn_->lastInsertRowid();
  if (keyed_) checkUniqueKeys(*batch_.conn_, table_.sqlName, table_.def, rowid, table_.def.tableName());
  return rowid;
}

// Fields are mapped and normalised as in insert, and the row is addressed by rowid.
void Batch::update(const std::string& alias, std::int64_t rowid, const Fields& fields) {
  const Attached& t = table(alias);
  std::string sets;
  std::vector<Value> values;
  for (const auto& [field, v] : fields) {
    std::string name;
    values.push_back(stored(t, field, v, name));
    sets += (sets.empty() ? "" : ", ") + quoteIdent(name) + " = ?";
  }
  auto st = conn_->prepare("UPDATE " + t.sqlName + " SET " + sets + " WHERE rowid = ?");
  for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
  st.bind(int(values.size()) + 1, rowid);
  st.step();
  // No changed row means the rowid no longer exists.
  if (conn_->changes() != 1) throw Error(t.def.tableName(), "", "Record has been deleted by another user");
  std::vector<std::string> updated;
  for (const auto& [field, v] : fields) updated.push_back(field);
  // The updated field names go to the key check along with the row.
  checkUniqueKeys(*conn_, t.sqlName, t.def, rowid, t.def.tableName(), &updated);
}

// A rowid that names no row deletes nothing and raises no error.
void Batch::remove(const std::string& alias, std::int64_t rowid) {
  auto st = conn_->prepare("DELETE FROM " + table(alias).sqlName + " WHERE rowid = ?");
  st.bind(1, rowid);
  st.step();
}

std::optional<std::int64_t> Batch::lastRow(const std::string& alias) {
  auto st = conn_->prepare("SELECT max(rowid) FROM " + table(alias).sqlName);
  // On an empty table max(rowid) is null, giving nullopt.
  if (!st.step() || st.column(0).isNull()) return std::nullopt;
  return st.columnInteger(0);
}

// Returns the lowest matching rowid. Calling find again after each matching row has been changed
// walks every match: with supervisor rows 3 and 7, the first call gives 3, the next gives 7, and
// the next gives none.
std::optional<std::int64_t> Batch::find(const std::string& alias, const std::string& field,
                                        const Value& value) {
  const Attached& t = table(alias);
  std::string name;
  Value v = stored(t, field, value, name);
  if (v.isNull()) return std::nullopt;  // an empty key never names a row
  auto st = conn_->prepare("SELECT rowid FROM " + t.sqlName + " WHERE " + quoteIdent(name) +
                           " = ? ORDER BY rowid LIMIT 1");
  st.bind(1, v);
  if (!st.step()) return std::nullopt;
  return st.columnInteger(0);
}

// nullopt means the row does not exist; a row whose column is null gives a null Value.
std::optional<Value> Batch::get(const std::string& alias, std::int64_t rowid, const std::string& field) {
  const Attached& t = table(alias);
  const FieldDef* f = t.def.field(field);
  if (!f) throw Error(t.def.tableName(), field, "Field '" + field + "' not found");
  auto st = conn_->prepare("SELECT " + quoteIdent(f->name) + " FROM " + t.sqlName + " WHERE rowid = ?");
  st.bind(1, rowid);
  if (!st.step()) return std::nullopt;
  return st.column(0);
}

// Moves from "main" to alias every row whose note field is neither null nor empty.
int Batch::moveFinished(const std::string& alias, const std::string& noteField) {
  const Attached& from = table("main");
  const FieldDef* note = from.def.field(noteField);
  if (!note) throw Error(from.def.tableName(), noteField, "Field '" + noteField + "' not found");
  return move(from, table(alias),
              " WHERE " + quoteIdent(note->name) + " IS NOT NULL AND " + quoteIdent(note->name) + " <> ''", {});
}

int Batch::moveRow(const std::string& from, const std::string& to, std::int64_t rowid) {
  return move(table(from), table(to), " WHERE rowid = ?", {Value(rowid)});
}

int Batch::moveRows(const std::string& from, const std::string& to, const std::string& field, const Value& value) {
  const Attached& source = table(from);
  std::string name;
  Value key = stored(source, field, value, name);
  // A key that stores as null moves no rows.
  if (key.isNull()) return 0;  // an empty key names no rows
  return move(source, table(to), " WHERE " + quoteIdent(name) + " = ?", {key});
}

// Throws on the first field of the source that the target lacks, before anything is moved.
void Batch::requireFields(const std::string& from, const std::string& to) const {
  const Attached& source = table(from);
  const Attached& target = table(to);
  for (const auto& f : source.def.fields)
    if (!target.def.field(f.name))
      throw Error(target.def.tableName(), f.name, "Field '" + f.name + "' not found");
}

// Columns are matched by name. Source fields the target lacks are left out, and AutoInc columns on
// either side are skipped, so the target numbers the copies itself.
int Batch::move(const Attached& from, const Attached& to, const std::string& where, const std::vector<Value>& params) {
  std::string cols;
  for (const auto& f : from.def.fields) {
    const FieldDef* t = to.def.field(f.name);
    if (!t || t->type == FieldType::AutoInc || f.type == FieldType::AutoInc) continue;
    cols += (cols.empty() ? "" : ", ") + quoteIdent(t->name);
  }
  auto bindAll = [&](Statement& st) {
    for (size_t i = 0; i < params.size(); ++i) st.bind(int(i) + 1, params[i]);
  };
  auto ins = conn_->prepare("INSERT INTO " + to.sqlName + " (" + cols + ") SELECT " + cols + " FROM " + from.sqlName +
                            where + " ORDER BY rowid");
  bindAll(ins);
  ins.step();
  const int copied = conn_->changes();
  crashPoint("move:copied");
  auto del = conn_->prepare("DELETE FROM " + from.sqlName + where);
  bindAll(del);
  del.step();
  // The delete must remove as many rows as were copied. For example, 5 copied and 4 deleted
  // throws.
  if (conn_->changes() != copied) throw Error(from.def.tableName(), "", "Rows changed while being moved");
  crashPoint("move:deleted");
  return copied;
}

// Collects the cursor's current row by field name, leaving out AutoInc fields. Null values are
// included only when withNulls is set.
Fields rowValues(const Table& cursor, bool withNulls) {
  Fields row;
  for (int i = 0; i < cursor.fieldCount(); ++i) {
    const auto& def = cursor.fieldDef(i);
    if (def.type == FieldType::AutoInc) continue;
    Value v = cursor.value(i);
    if (withNulls || !v.isNull()) row.emplace_back(def.name, std::move(v));
  }
  return row;
}

}  // namespace store
