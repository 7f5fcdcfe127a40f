// The table cursor's set-up, opening and closing, its conditions (filter,
// order, master link), listeners and field reads. The key set, the row
// blocks, cursor movement and the edit buffer have files of their own
// (TableKeys.cpp, TableRows.cpp, TableCursor.cpp, TableEdit.cpp).
#include "store/Table.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "store/Connection.h"
#include "store/Constraints.h"
#include "store/Error.h"
#include "store/FieldText.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace store {

using namespace fieldtext;

// Plain std::to_string: -42 gives "-42", with no grouping or padding.
std::string formatInteger(std::int64_t v) { return std::to_string(v); }

// FNV-1a of the name as spelt: a field read by name compares this first,
// so the full compare runs about once per lookup.
static std::uint32_t nameSignature(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

// ---- Set up -----------------------------------------------------------------

Table::Table(std::string componentName) : component_(std::move(componentName)) {}

// Unlike notify(), this reaches listeners even while controls are disabled, and it iterates a copy
// of the map so that a listener removing itself does no harm. The master link and every detail's
// back pointer are then cut, so neither side keeps a pointer to this object.
Table::~Table() {
  // Controls bound to this table drop their pointer to it.
  for (auto& [id, l] : std::map<int, Listener>(listeners_)) l(*this, Change::Destroyed);
  if (master_) {
    master_->removeListener(masterListener_);
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  for (Table* d : details_) d->master_ = nullptr;
}

static void requireClosed(const Table& t, const char* what) {
  if (t.active())
    throw Error(t.label(), "", std::string("Cannot change the ") + what + " of an open table");
}

void Table::setDatabaseFolder(std::filesystem::path folder) {
  requireClosed(*this, "folder");
  folder_ = std::move(folder);
}

void Table::setTableName(std::string fileName) {
  requireClosed(*this, "file");
  fileName_ = std::move(fileName);
}

// Each of these two setters clears the other setting, so whichever was set last wins.
void Table::setIndexName(std::string indexName) { reorder(std::move(indexName), {}); }

void Table::setIndexFieldNames(std::string fields) { reorder({}, std::move(fields)); }

// While the table is closed the names are only stored, and open() resolves them; while it is open,
// an unknown name throws and the old names are restored first.
void Table::reorder(std::string indexName, std::string indexFields) {
  if (!active()) {
    indexName_ = std::move(indexName);
    indexFields_ = std::move(indexFields);
    return;
  }
  // Post first, while the keyset still matches the order it was read in; an
  // unknown index or field then leaves the cursor as it was.
  checkBrowseMode();
  std::string oldName = std::exchange(indexName_, std::move(indexName));
  std::string oldFields = std::exchange(indexFields_, std::move(indexFields));
  try {
    resolveOrder();
  } catch (...) {
    indexName_ = std::move(oldName);
    indexFields_ = std::move(oldFields);
    throw;
  }
  // Re-reads the keyset in the new order.
  refresh();
}

// No check and no refresh: Query::setSql calls this only while closed.
void Table::setOrderFields(std::vector<std::pair<std::string, bool>> fields) { orderFields_ = std::move(fields); }

void Table::setMasterSource(Table* master, std::string masterFields, std::string detailFields) {
  // Check everything before unlinking, so that a refused link leaves the old one.
  auto newMasterFields = splitFields(masterFields);
  auto newDetailFields = splitFields(detailFields);
  // Mismatched counts, such as "A;B" against "X", throw before anything changes.
  if (newMasterFields.size() != newDetailFields.size())
    throw Error(label(), "", "Master and detail link fields differ in number");
  std::vector<int> newIdx;
  // An unknown detail field throws here, still before the old link is dropped; a closed table
  // checks the names at open().
  if (active())
    for (auto& f : newDetailFields) newIdx.push_back(fieldIndex(f));
  if (master_) {
    master_->removeListener(masterListener_);
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  master_ = master;
  masterFields_ = std::move(newMasterFields);
  detailFields_ = std::move(newDetailFields);
  // open() resolves them otherwise; an open table needs them now.
  if (active()) detailFieldIdx_ = std::move(newIdx);
  if (master_) {
    // The lambda holds this; the destructor or the next relink removes it from the master.
    masterListener_ = master_->addListener([this](Table&, Change c) { masterChanged(c); });
    master_->details_.push_back(this);
  }
  // DataChanged skips masterChanged's same-link shortcut, so the keyset is always reloaded for the
  // new link.
  if (active()) masterChanged(Change::DataChanged);
}

void Table::setFilter(std::string condition) {
  filter_ = std::move(condition);
  // Changing the text of a filter that is not applied does no work; changing an applied one
  // re-reads the rows and moves to the first.
  if (active() && filtered_) refresh(), first();
}

void Table::setFiltered(bool on) {
  // Setting the same value does nothing, so no re-read happens.
  if (filtered_ == on) return;
  filtered_ = on;
  if (active()) refresh(), first();
}

void Table::setParam(const std::string& name, Value value) {
  // The key always carries the ':' prefix, so "Code" and ":Code" set the same parameter; while
  // open, every change re-reads and goes to the first row.
  params_[name.empty() || name[0] != ':' ? ":" + name : name] = std::move(value);
  if (active()) refresh(), first();
}

// ---- Open and close ---------------------------------------------------------

std::filesystem::path Table::filePath() const {
  // Once open, the connection's file is the one actually found, which may differ from fileName_ in
  // case.
  if (conn_) return conn_->file();
  return resolveFile(folder_, fileName_);
}

std::string Table::label() const {
  if (def_) return def_->tableName();
  // With no definition read yet, "CQuo.DAT" gives "CQuo"; a name without a dot is used whole, and
  // an empty one falls back to the component name.
  auto dot = fileName_.rfind('.');
  std::string base = dot == std::string::npos ? fileName_ : fileName_.substr(0, dot);
  return base.empty() ? component_ : base;
}

const TableDef& Table::def() const {
  requireActive();
  return *def_;
}

Connection& Table::connection() const {
  requireActive();
  return *conn_;
}

void Table::open() {
  if (active()) return;
  if (fileName_.empty()) throw Error(component_, "", "No table file set for " + component_);
  auto path = resolveFile(folder_, fileName_);
  auto conn = Connection::open(path, label());
  tableInFile_ = tableInFile(*conn);
  def_ = std::make_unique<TableDef>(readTableDef(*conn, path.filename().string()));
  // The connection was labelled with the file's base name; it now takes the table name from the
  // definition.
  conn->setLabel(def_->tableName());
  sqlName_ = quoteIdent(tableInFile_);
  selectCols_.clear();
  quotedFields_.clear();
  std::string marks;
  for (size_t i = 0; i < def_->fields.size(); ++i) {
    quotedFields_.push_back(quoteIdent(def_->fields[i].name));
    selectCols_ += (i ? ", " : "") + quotedFields_.back();
    marks += i ? ", ?" : "?";
  }
  insertSql_ = "INSERT INTO " + sqlName_ + " (" + selectCols_ + ") VALUES (" + marks + ")";
  // The prepared insert belongs to the old definition; it is prepared again from insertSql_ when
  // the first row is added.
  insertStmt_ = nullptr;
  keyed_ = hasUniqueKey(*def_);
  requiredFields_.clear();
  for (size_t i = 0; i < def_->fields.size(); ++i)
    if (def_->fields[i].required) requiredFields_.push_back(int(i));
  fieldSigs_.clear();
  for (const auto& f : def_->fields) fieldSigs_.push_back(nameSignature(f.name));
  // Cleared so that no slot from an earlier open is consulted.
  nameCache_.fill({});
  // No field is wanted yet: row blocks decode only the fields that are actually read.
  wanted_.assign(def_->fields.size(), false);
  conn_ = std::move(conn);
  state_ = State::Browse;  // the field lookups below need an open table
  try {
    resolveOrder();
    if (master_) {
      linkEmpty_ = !masterValues(linkValues_);
      detailFieldIdx_.clear();
      for (auto& f : detailFields_) detailFieldIdx_.push_back(fieldIndex(f));
    }
    loadKeys();
  } catch (...) {
    state_ = State::Inactive;
    conn_.reset();
    def_.reset();
    throw;
  }
  // An empty table gives pos_ -1 with both bof and eof set; otherwise the first row is current.
  pos_ = keys_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = keys_.empty();
  if (afterOpen) afterOpen(*this);
  notify(Change::Opened);
}

void Table::close() {
  if (!active()) return;
  // beforeClose runs while the table is still open, so if it throws, the table stays open.
  if (beforeClose) beforeClose(*this);
  state_ = State::Inactive;
  buffer_.clear();
  keys_.clear();
  // An empty keyset counts as complete, so nothing tries to read more keys after close.
  keysComplete_ = true;
  invalidateRows();
  pos_ = -1;
  bof_ = eof_ = true;
  insertStmt_ = nullptr;
  conn_.reset();
  def_.reset();
  notify(Change::Closed);
}

void Table::requireActive() const {
  if (!active()) throw Error(label(), "", "Cannot perform this operation on a closed table");
}

void Table::requireEditing(const char* what) const {
  // A closed table gets requireActive's message; only an open table that is browsing reaches the
  // edit-mode error below.
  if (editing()) return;
  requireActive();
  if (!editing())
    throw Error(label(), "", std::string("Table not in edit or insert mode (") + what + ")");
}

// ---- Conditions: order, filter, master link ----------------------------------

void Table::resolveOrder() {
  Order order;
  // Precedence: a query's order fields, then index fields, then a named index, then the primary
  // index; with none of these, orderClause sorts by rowid alone.
  std::vector<std::pair<std::string, bool>> fields = orderFields_;
  if (fields.empty() && !indexFields_.empty()) {
    for (auto& f : splitFields(indexFields_)) fields.emplace_back(f, false);
  } else if (fields.empty() && !indexName_.empty()) {
    const IndexDef* ix = nullptr;
    for (auto& i : def_->indexes)
      if (sameName(i.name, indexName_)) ix = &i;
    if (!ix) throw Error(label(), "", "Index not found: " + indexName_);
    for (auto& f : ix->fields) fields.emplace_back(f, false);
  } else if (fields.empty()) {
    for (auto& i : def_->indexes)
      if (i.primary)
        for (auto& f : i.fields) fields.emplace_back(f, false);
  }
  for (auto& [name, desc] : fields) {
    // Every name is resolved now, so an unknown field throws here and reorder() can put the old
    // setting back.
    order.fields.push_back(fieldIndex(name));
    order.desc.push_back(desc);
  }
  order_ = std::move(order);
}

std::string Table::whereClause() const {
  std::string w;
  auto add = [&w](const std::string& part) { w += (w.empty() ? "" : " AND ") + part; };
  if (master_) {
    // With no master row the condition "0" matches nothing, so the detail shows no rows.
    if (linkEmpty_) {
      add("0");
    } else {
      for (size_t i = 0; i < detailFieldIdx_.size(); ++i) {
        const std::string& f = quotedFields_[size_t(detailFieldIdx_[i])];
        // An empty link value matches both NULL and '' in the detail, as isEmptyValue does; other
        // values are bound by bindCondition as :__m0, :__m1 and so on.
        if (isEmptyValue(linkValues_[i]))
          add("(" + f + " IS NULL OR " + f + " = '')");
        else
          add(f + " = :__m" + std::to_string(i));
      }
    }
  }
  // The filter is parenthesised so that an OR inside it stays within the AND: a link and the
  // filter "x=1 OR y=2" give "A = :__m0 AND (x=1 OR y=2)".
  if (filtered_ && !filter_.empty()) add("(" + filter_ + ")");
  return w;
}

std::string Table::orderClause() const {
  std::string o = " ORDER BY ";
  for (size_t i = 0; i < order_.fields.size(); ++i)
    o += quotedFields_[size_t(order_.fields[i])] + (order_.desc[i] ? " DESC, " : ", ");
  // rowid always sorts last, so rows with equal order values keep a fixed order, and an empty
  // order gives insertion order.
  return o + "rowid";
}

void Table::bindCondition(Statement& st) const {
  for (auto& [name, v] : params_) st.bind(name, v);
  // The :__mN names appear in whereClause only when the link is not empty, so they are bound only
  // then.
  if (master_ && !linkEmpty_)
    for (size_t i = 0; i < linkValues_.size(); ++i) st.bind(":__m" + std::to_string(i), linkValues_[i]);
}

// The master's link values into `out`; false when the master shows no row.
bool Table::masterValues(std::vector<Value>& out) const {
  out.clear();
  if (!master_ || !master_->active()) return false;
  // A master that is editing or inserting counts as showing a row even when its keyset is empty,
  // so a new master row links its details to the buffer's values.
  if (master_->state() == State::Browse && master_->isEmpty()) return false;
  // normalized turns '' into null, so empty text and NULL in the master link alike.
  for (auto& f : masterFields_) out.push_back(normalized(master_->value(f)));
  // With no master fields the result is false, and the detail then shows nothing.
  return !out.empty();
}

// Whether the master's row has the link values this detail shows now,
// compared in place: most changes a master reports (an edit's fields, its
// state) leave them as they are.
bool Table::sameLink() const {
  // When the master shows no row, the detail is current only if it already shows nothing.
  if (!master_ || !master_->active() || (master_->state() == State::Browse && master_->isEmpty()) ||
      masterFields_.empty())
    return linkEmpty_ && linkValues_.empty();
  if (linkEmpty_ || linkValues_.size() != masterFields_.size()) return false;
  for (size_t i = 0; i < masterFields_.size(); ++i) {
    const CellRef c = master_->cell(master_->fieldIndex(masterFields_[i]));
    const Value& v = linkValues_[i];
    // An empty cell matches only a null link value, which normalized stored for both NULL and ''.
    if (c.empty()) {
      if (!v.isNull()) return false;
      continue;
    }
    // Kinds must agree: master integer 5 does not match a stored real 5.0; the mismatch only costs
    // a reload.
    const bool same = (c.kind == CellRef::Text && v.isText() && v.text() == c.s) ||
                      (c.kind == CellRef::Integer && v.isInteger() && v.integer() == c.i) ||
                      (c.kind == CellRef::Real && v.isReal() && v.real() == c.d);
    if (!same) return false;
  }
  return true;
}

void Table::masterChanged(Change change) {
  // State changes count too: a master that appends or cancels has other key
  // values from then on, and a detail row appended now must get those.
  if (!active()) return;
  // DataChanged and Opened always reload; other changes reload only when the link values differ,
  // so a scrolled master that lands on a row with the same key costs nothing.
  if (change != Change::DataChanged && change != Change::Opened && sameLink()) return;
  std::vector<Value> vals;
  bool empty = !masterValues(vals);
  // A pending detail edit is posted under the old link values before the link moves.
  checkBrowseMode();
  linkValues_.swap(vals);
  linkEmpty_ = empty;
  loadKeys();
  pos_ = keys_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = keys_.empty();
  notify(Change::DataChanged);
}

// ---- Listeners --------------------------------------------------------------------

int Table::addListener(Listener listener) {
  // Ids only grow, so a removed id is never reused, and notifyListeners can tell listeners added
  // during a call by their id.
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Table::removeListener(int id) { listeners_.erase(id); }

void Table::notifyListeners(Change change) {
  // A listener may add or remove listeners: those removed are not called any
  // more, those added hear from the next change on. Each is called through a
  // copy, since it may remove itself.
  const int last = nextListener_ - 1;
  for (auto it = listeners_.begin(); it != listeners_.end() && it->first <= last;) {
    int id = it->first;
    Listener l = it->second;
    l(*this, change);
    // upper_bound from the id just called, not ++it: the call may have erased that entry, which
    // would leave the iterator dangling.
    it = listeners_.upper_bound(id);
  }
}

void Table::disableControls() { ++disabled_; }

void Table::enableControls() {
  // Extra enable calls are ignored; only the call that brings the count to zero notifies.
  if (disabled_ > 0 && --disabled_ == 0) notify(Change::DataChanged);
}

// ---- Fields -----------------------------------------------------------------------

int Table::fieldCount() const { return active() ? int(def_->fields.size()) : 0; }

const FieldDef& Table::fieldDef(int index) const {
  requireActive();
  return def_->fields.at(size_t(index));
}

int Table::findFieldSlow(std::string_view name) const {
  // A closed table has no fields; findField calls this only when its cache misses.
  if (!def_) return -1;
  // Callers nearly always spell the name as declared: try that first, it
  // costs less than a case-blind compare on every field read.
  const auto& fields = def_->fields;
  std::uint32_t sig = nameSignature(name);
  for (size_t i = 0; i < fields.size(); ++i)
    if (fieldSigs_[i] == sig && fields[i].name == name) return int(i);
  // Second pass, case-blind, for names spelt differently from the declaration.
  for (size_t i = 0; i < fields.size(); ++i)
    if (sameName(fields[i].name, name)) return int(i);
  return -1;
}

void Table::fieldNotFound(std::string_view name) const {
  requireActive();
  throw Error(label(), std::string(name), "Field '" + std::string(name) + "' not found");
}

Value Table::value(int index) const { return cell(index).toValue(); }

Value Table::value(std::string_view field) const { return value(fieldIndex(field)); }

Value Table::valueAt(int position, int fieldIndex) const {
  requireActive();
  // A position past the end, after reading more keys if needed, or a bad field index gives null
  // instead of throwing.
  if (!extendKeys(position) || fieldIndex < 0 || size_t(fieldIndex) >= def_->fields.size())
    return Value();
  return cellAt(position, fieldIndex).toValue();
}

bool Table::isNull(int field) const { return cell(field).empty(); }

std::string Table::asStringSlow(int i) const {
  CellRef v = cell(i);
  switch (v.kind) {
    case CellRef::Null: return {};
    case CellRef::Text:
      // Boolean fields show True or False whatever is stored; text that is not a boolean word
      // shows False.
      if (def_->fields[size_t(i)].type == FieldType::Boolean) return parseBool(v.s).value_or(false) ? "True" : "False";
      return std::string(v.s);
    case CellRef::Integer:
      if (def_->fields[size_t(i)].type == FieldType::Boolean) return v.i != 0 ? "True" : "False";
      // Integers stored in float fields go through formatDouble, so they print as stored reals
      // would.
      if (def_->fields[size_t(i)].type == FieldType::Float) return formatDouble(double(v.i));
      return std::to_string(v.i);
    case CellRef::Real:
      // A stored real counts as false only when it formats as "0".
      if (def_->fields[size_t(i)].type == FieldType::Boolean) return formatDouble(v.d) != "0" ? "True" : "False";
      return formatDouble(v.d);
  }
  return {};
}

double Table::asFloatSlow(int i) const {
  CellRef v = cell(i);
  switch (v.kind) {
    case CellRef::Null: return 0;
    case CellRef::Real: return v.d;
    case CellRef::Integer: return double(v.i);
    case CellRef::Text: break;
  }
  // Empty text reads as 0, like null; other text must parse whole, or the error names the field.
  if (v.s.empty()) return 0;
  auto d = parseDouble(v.s);
  if (!d) throw fieldError(i, "'" + std::string(v.s) + "' is not a valid floating point value");
  return *d;
}

std::int64_t Table::asInteger(int i) const {
  CellRef v = cell(i);
  switch (v.kind) {
    case CellRef::Null: return 0;
    case CellRef::Integer: return v.i;
    // Reals are truncated toward zero: 2.9 gives 2, and -2.9 gives -2.
    case CellRef::Real: return std::int64_t(v.d);
    case CellRef::Text: break;
  }
  if (v.s.empty()) return 0;
  std::int64_t r = 0;
  // Unlike parseDouble, no '+' is stripped here, so "+5" fails.
  std::string_view s = trimmed(v.s);
  auto res = std::from_chars(s.data(), s.data() + s.size(), r);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size())
    throw fieldError(i, "'" + std::string(v.s) + "' is not a valid integer value");
  return r;
}

bool Table::asBool(int field) const {
  CellRef v = cell(field);
  switch (v.kind) {
    case CellRef::Null: return false;
    case CellRef::Integer: return v.i != 0;
    case CellRef::Real: return v.d != 0;
    // Text that is not a boolean word reads as false.
    case CellRef::Text: return parseBool(v.s).value_or(false);
  }
  return false;
}

std::optional<std::chrono::year_month_day> Table::asDate(int field) const {
  CellRef v = cell(field);
  // Only text in the form YYYY-MM-DD gives a date; numbers and null give none.
  if (v.kind != CellRef::Text) return std::nullopt;
  return parseDate(v.s);
}

}  // namespace store
