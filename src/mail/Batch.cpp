/*
 * Writes several table files in one commit through one connection. The constructor opens the main
 * file and reads its layout under the alias "main"; attach adds other files to the same connection
 * under their own aliases, so a single transaction in run covers all of them. insert, update, find
 * and get map field names through each file's layout and shape text values to it. moveFinished
 * copies every row whose note field is filled from main into an attached table and then deletes
 * those rows. crashPoint calls a test hook between steps so that tests can stop processing there.
 */
#include "mail/Batch.h"

#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace {
// Empty unless a test sets it, so crashPoint does nothing in normal runs.
std::function<void(std::string_view)> g_crashHook;
}

void testing::setCrashPoint(std::function<void(std::string_view)> hook) { g_crashHook = std::move(hook); }

void crashPoint(std::string_view where) {
  if (g_crashHook) g_crashHook(where);
}

Batch::Batch(const std::filesystem::path& mainFile) {
  conn_ = store::Connection::open(mainFile, mainFile.stem().string());
  Attached t;
  t.def = store::readTableDef(*conn_, mainFile.filename().string());
  // The main file's table is reached through the connection's "main" schema, under the name
  // tableInFile reports.
  t.sqlName = "main." + store::quoteIdent(store::tableInFile(*conn_));
  tables_["main"] = std::move(t);
}

Batch::~Batch() {
  for (auto& [alias, t] : tables_) {
    // The main file is never detached; errors from the other DETACH calls are swallowed, so the
    // destructor never throws.
    if (alias == "main") continue;
    try {
      conn_->exec("DETACH DATABASE " + store::quoteIdent(alias));
    } catch (...) {
    }
  }
}

void Batch::attach(const std::string& alias, const std::filesystem::path& file) {
  Attached t;
  {
    // The layout is read on a connection of its own, as the store reads it.
    auto c = store::Connection::open(file, file.stem().string());
    t.def = store::readTableDef(*c, file.filename().string());
    t.sqlName = store::quoteIdent(alias) + "." + store::quoteIdent(store::tableInFile(*c));
  }
  auto st = conn_->prepare("ATTACH DATABASE ? AS " + store::quoteIdent(alias));
  st.bind(1, file.string());
  st.step();
  tables_[alias] = std::move(t);
}

void Batch::detach(const std::string& alias) {
  // An unknown alias is ignored; a known one is removed from tables_ before the DETACH runs.
  if (!tables_.erase(alias)) return;
  conn_->exec("DETACH DATABASE " + store::quoteIdent(alias));
}

void Batch::run(const std::function<void()>& body) {
  store::Transaction tx(*conn_);
  // If body throws, commit is never reached and the exception leaves run.
  body();
  tx.commit();
}

const Batch::Attached& Batch::table(const std::string& alias) const {
  auto it = tables_.find(alias);
  if (it == tables_.end()) throw store::Error(alias, "", "Table is not open");
  return it->second;
}

store::Value Batch::stored(const Attached& t, const std::string& field, const store::Value& v,
                           std::string& name) const {
  // Returns the value as it will be stored and sets `name` to the spelling the layout uses.
  // Non-text passes as is, empty text becomes a null Value, and text for a Text field is cut to
  // the field's width.
  const store::FieldDef* f = t.def.field(field);
  if (!f) throw store::Error(t.def.tableName(), field, "Field '" + field + "' not found");
  name = f->name;
  if (!v.isText()) return v;
  if (v.text().empty()) return {};
  if (f->type == store::FieldType::Text) return store::cutToWidth(v.text(), f->width);
  return v;
}

std::int64_t Batch::insert(const std::string& alias, const Fields& fields) {
  const Attached& t = table(alias);
  if (fields.empty()) {
    // With no fields, the row takes every column's default value.
    conn_->prepare("INSERT INTO " + t.sqlName + " DEFAULT VALUES").step();
    return conn_->lastInsertRowid();
  }
  std::string cols, marks;
  std::vector<store::Value> values;
  for (const auto& [field, v] : fields) {
    std::string name;
    values.push_back(stored(t, field, v, name));
    cols += (cols.empty() ? "" : ", ") + store::quoteIdent(name);
    marks += marks.empty() ? "?" : ", ?";
  }
  auto st = conn_->prepare("INSERT INTO " + t.sqlName + " (" + cols + ") VALUES (" + marks + ")");
  for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
  st.step();
  return conn_->lastInsertRowid();
}

void Batch::update(const std::string& alias, std::int64_t rowid, const Fields& fields) {
  const Attached& t = table(alias);
  std::string sets;
  std::vector<store::Value> values;
  for (const auto& [field, v] : fields) {
    std::string name;
    values.push_back(stored(t, field, v, name));
    sets += (sets.empty() ? "" : ", ") + store::quoteIdent(name) + " = ?";
  }
  auto st = conn_->prepare("UPDATE " + t.sqlName + " SET " + sets + " WHERE rowid = ?");
  for (size_t i = 0; i < values.size(); ++i) st.bind(int(i) + 1, values[i]);
  st.bind(int(values.size()) + 1, rowid);
  st.step();
  // No changed row means the rowid no longer exists, which is reported as a record deleted by
  // someone else.
  if (conn_->changes() != 1) throw store::Error(t.def.tableName(), "", "Record has been deleted by another user");
}

std::optional<std::int64_t> Batch::find(const std::string& alias, const std::string& field,
                                        const store::Value& value) {
  const Attached& t = table(alias);
  std::string name;
  store::Value v = stored(t, field, value, name);
  if (v.isNull()) return std::nullopt;  // an empty key never names a row
  auto st = conn_->prepare("SELECT rowid FROM " + t.sqlName + " WHERE " + store::quoteIdent(name) +
                           " = ? ORDER BY rowid LIMIT 1");
  st.bind(1, v);
  if (!st.step()) return std::nullopt;
  return st.columnInteger(0);
}

std::optional<store::Value> Batch::get(const std::string& alias, std::int64_t rowid, const std::string& field) {
  const Attached& t = table(alias);
  const store::FieldDef* f = t.def.field(field);
  if (!f) throw store::Error(t.def.tableName(), field, "Field '" + field + "' not found");
  auto st = conn_->prepare("SELECT " + store::quoteIdent(f->name) + " FROM " + t.sqlName + " WHERE rowid = ?");
  st.bind(1, rowid);
  if (!st.step()) return std::nullopt;
  // std::nullopt only when the row is missing; a row whose field holds nothing still returns a
  // Value.
  return st.column(0);
}

int Batch::moveFinished(const std::string& alias, const std::string& noteField) {
  const Attached& from = table("main");
  const Attached& to = table(alias);
  const store::FieldDef* note = from.def.field(noteField);
  if (!note) throw store::Error(from.def.tableName(), noteField, "Field '" + noteField + "' not found");
  std::string cols;
  for (const auto& f : from.def.fields) {
    const store::FieldDef* t = to.def.field(f.name);
    // Only fields present in both layouts are copied, and AutoInc fields on either side are
    // skipped, so the destination numbers its own rows.
    if (!t || t->type == store::FieldType::AutoInc || f.type == store::FieldType::AutoInc) continue;
    cols += (cols.empty() ? "" : ", ") + store::quoteIdent(t->name);
  }
  const std::string finished =
      " WHERE " + store::quoteIdent(note->name) + " IS NOT NULL AND " + store::quoteIdent(note->name) + " <> ''";
  conn_->exec("INSERT INTO " + to.sqlName + " (" + cols + ") SELECT " + cols + " FROM " + from.sqlName + finished +
              " ORDER BY rowid");
  const int copied = conn_->changes();
  crashPoint("move:copied");
  conn_->exec("DELETE FROM " + from.sqlName + finished);
  // The delete uses the same condition as the copy; if it removes a different count, this throws
  // instead of returning a number that no longer matches.
  if (conn_->changes() != copied) throw store::Error(from.def.tableName(), "", "Rows changed while being moved");
  crashPoint("move:deleted");
  return copied;
}

}  // namespace mail
