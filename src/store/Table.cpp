#include "store/Table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "store/Connection.h"
#include "store/Constraints.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace store {

namespace {

constexpr int kBlock = 128;   // rows read at once
constexpr int kMaxBlocks = 64;

std::vector<std::string> splitFields(const std::string& list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ';') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool isEmptyValue(const Value& v) { return v.isNull() || (v.isText() && v.text().empty()); }

Value normalized(const Value& v) { return isEmptyValue(v) ? Value() : v; }

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

std::optional<double> parseDouble(const std::string& text) {
  std::string s = trimmed(text);
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  double d = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), d);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
  return d;
}

std::optional<std::chrono::year_month_day> parseDate(const std::string& s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  y = std::stoi(s.substr(0, 4));
  m = unsigned(std::stoi(s.substr(5, 2)));
  d = unsigned(std::stoi(s.substr(8, 2)));
  std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::string formatDate(std::chrono::year_month_day d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()), unsigned(d.day()));
  return buf;
}

std::optional<bool> parseBool(const std::string& text) {
  std::string s = upperAscii(trimmed(text));
  if (s == "TRUE" || s == "T" || s == "1" || s == "YES" || s == "Y") return true;
  if (s == "FALSE" || s == "F" || s == "0" || s == "NO" || s == "N") return false;
  return std::nullopt;
}

}  // namespace

std::string formatInteger(std::int64_t v) { return std::to_string(v); }

// Length and first and last letters: most names differ there, so a full
// compare runs about once per lookup.
static std::uint32_t nameSignature(const std::string& name) {
  if (name.empty()) return 0;
  return std::uint32_t(name.size()) << 16 | std::uint32_t(static_cast<unsigned char>(name.front())) << 8 |
         static_cast<unsigned char>(name.back());
}

// ---- Set up -----------------------------------------------------------------

Table::Table(std::string componentName) : component_(std::move(componentName)) {}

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

void Table::setIndexName(std::string indexName) { reorder(std::move(indexName), {}); }

void Table::setIndexFieldNames(std::string fields) { reorder({}, std::move(fields)); }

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
  refresh();
}

void Table::setOrderFields(std::vector<std::pair<std::string, bool>> fields) { orderFields_ = std::move(fields); }

void Table::setMasterSource(Table* master, std::string masterFields, std::string detailFields) {
  // Check everything before unlinking, so that a refused link leaves the old one.
  auto newMasterFields = splitFields(masterFields);
  auto newDetailFields = splitFields(detailFields);
  if (newMasterFields.size() != newDetailFields.size())
    throw Error(label(), "", "Master and detail link fields differ in number");
  std::vector<int> newIdx;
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
    masterListener_ = master_->addListener([this](Table&, Change c) { masterChanged(c); });
    master_->details_.push_back(this);
  }
  if (active()) masterChanged(Change::DataChanged);
}

void Table::setFilter(std::string condition) {
  filter_ = std::move(condition);
  if (active() && filtered_) refresh(), first();
}

void Table::setFiltered(bool on) {
  if (filtered_ == on) return;
  filtered_ = on;
  if (active()) refresh(), first();
}

void Table::setParam(const std::string& name, Value value) {
  params_[name.empty() || name[0] != ':' ? ":" + name : name] = std::move(value);
  if (active()) refresh(), first();
}

// ---- Open and close ---------------------------------------------------------

std::filesystem::path Table::filePath() const {
  if (conn_) return conn_->file();
  return resolveFile(folder_, fileName_);
}

std::string Table::label() const {
  if (def_) return def_->tableName();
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
  conn->setLabel(def_->tableName());
  sqlName_ = quoteIdent(tableInFile_);
  selectCols_.clear();
  std::string marks;
  for (size_t i = 0; i < def_->fields.size(); ++i) {
    selectCols_ += (i ? ", " : "") + quoteIdent(def_->fields[i].name);
    marks += i ? ", ?" : "?";
  }
  insertSql_ = "INSERT INTO " + sqlName_ + " (" + selectCols_ + ") VALUES (" + marks + ")";
  fieldSigs_.clear();
  for (const auto& f : def_->fields) fieldSigs_.push_back(nameSignature(f.name));
  wanted_.assign(def_->fields.size(), false);
  conn_ = std::move(conn);
  state_ = State::Browse;  // the field lookups below need an open table
  try {
    resolveOrder();
    if (master_) {
      linkValues_ = masterValues();
      linkEmpty_ = linkValues_.empty();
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
  pos_ = keys_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = keys_.empty();
  if (afterOpen) afterOpen(*this);
  notify(Change::Opened);
}

void Table::close() {
  if (!active()) return;
  if (beforeClose) beforeClose(*this);
  state_ = State::Inactive;
  buffer_.clear();
  keys_.clear();
  invalidateRows();
  pos_ = -1;
  bof_ = eof_ = true;
  conn_.reset();
  def_.reset();
  notify(Change::Closed);
}

void Table::requireActive() const {
  if (!active()) throw Error(label(), "", "Cannot perform this operation on a closed table");
}

void Table::requireEditing(const char* what) const {
  requireActive();
  if (state_ != State::Edit && state_ != State::Insert)
    throw Error(label(), "", std::string("Table not in edit or insert mode (") + what + ")");
}

void Table::resolveOrder() {
  Order order;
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
    order.fields.push_back(fieldIndex(name));
    order.desc.push_back(desc);
  }
  order_ = std::move(order);
}

std::string Table::whereClause() const {
  std::vector<std::string> parts;
  if (master_) {
    if (linkEmpty_) {
      parts.push_back("0");
    } else {
      for (size_t i = 0; i < detailFieldIdx_.size(); ++i) {
        std::string f = quoteIdent(def_->fields[detailFieldIdx_[i]].name);
        if (isEmptyValue(linkValues_[i]))
          parts.push_back("(" + f + " IS NULL OR " + f + " = '')");
        else
          parts.push_back(f + " = :__m" + std::to_string(i));
      }
    }
  }
  if (filtered_ && !filter_.empty()) parts.push_back("(" + filter_ + ")");
  std::string w;
  for (auto& p : parts) w += (w.empty() ? "" : " AND ") + p;
  return w;
}

std::string Table::orderClause() const {
  std::string o = " ORDER BY ";
  for (size_t i = 0; i < order_.fields.size(); ++i)
    o += quoteIdent(def_->fields[order_.fields[i]].name) + (order_.desc[i] ? " DESC, " : ", ");
  return o + "rowid";
}

void Table::bindCondition(Statement& st) const {
  for (auto& [name, v] : params_) st.bind(name, v);
  if (master_ && !linkEmpty_)
    for (size_t i = 0; i < linkValues_.size(); ++i) st.bind(":__m" + std::to_string(i), linkValues_[i]);
}

void Table::loadKeys() {
  std::string where = whereClause();
  // In insertion order, leave the order to us: SQLite may then read the
  // rowids from a small index instead of every page of the table.
  bool byRowid = order_.fields.empty();
  auto st = conn_->prepare("SELECT rowid FROM " + sqlName_ + (where.empty() ? "" : " WHERE " + where) +
                           (byRowid ? std::string() : orderClause()));
  bindCondition(st);
  // Read into a new keyset: a read that fails (file locked) keeps the old one
  // consistent with the position instead of leaving an empty cursor behind.
  std::vector<std::int64_t> keys;
  while (st.step()) keys.push_back(st.columnInteger(0));
  if (byRowid && !std::is_sorted(keys.begin(), keys.end())) std::sort(keys.begin(), keys.end());
  keys_ = std::move(keys);
  invalidateRows();
}

// ---- Row values ---------------------------------------------------------------

void Table::invalidateRows() const {
  blocks_.clear();
  lastBlock_ = -1;
  lastBlockPtr_ = nullptr;
}

// Reads `fields` of every row of block `block` into `b`.
void Table::loadFields(int block, Block& b, const std::vector<int>& fields) const {
  if (fields.empty()) return;
  int start = block * kBlock;
  int end = std::min<int>(start + kBlock, int(keys_.size()));
  std::string cols;
  for (int f : fields) cols += ", " + quoteIdent(def_->fields[size_t(f)].name);
  const size_t width = def_->fields.size();
  auto fill = [&](Statement& st, int row) {
    Value* r = &b.cells[size_t(row) * width];
    for (size_t k = 0; k < fields.size(); ++k) r[fields[k]] = st.column(int(k) + 1);
  };
  if (order_.fields.empty()) {
    // Keys are in rowid order: one range scan reads the block.
    auto st = conn_->prepare("SELECT rowid" + cols + " FROM " + sqlName_ +
                             " WHERE rowid BETWEEN ? AND ? ORDER BY rowid");
    st.bind(1, keys_[size_t(start)]);
    st.bind(2, keys_[size_t(end - 1)]);
    int j = start;
    while (j < end && st.step()) {
      std::int64_t rowid = st.columnInteger(0);
      while (j < end && keys_[size_t(j)] < rowid) ++j;
      if (j < end && keys_[size_t(j)] == rowid) fill(st, j++ - start);
    }
  } else {
    int n = end - start;
    std::string sql = "SELECT rowid" + cols + " FROM " + sqlName_ + " WHERE rowid IN (?";
    for (int i = 1; i < n; ++i) sql += ",?";
    auto st = conn_->prepare(sql + ")");
    std::unordered_map<std::int64_t, int> slot;
    slot.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
      st.bind(i + 1, keys_[size_t(start + i)]);
      slot[keys_[size_t(start + i)]] = i;
    }
    while (st.step()) fill(st, slot[st.columnInteger(0)]);
  }
  for (int f : fields) b.loaded[size_t(f)] = true;
}

Table::Block& Table::blockFor(int pos) const {
  int block = pos / kBlock;
  if (block == lastBlock_ && lastBlockPtr_) return *lastBlockPtr_;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) {
    if (blocks_.size() >= kMaxBlocks) blocks_.clear();
    Block b;
    int rows = std::min<int>(kBlock, int(keys_.size()) - block * kBlock);
    b.rows = rows;
    b.cells.resize(size_t(rows) * def_->fields.size());
    b.loaded.assign(def_->fields.size(), false);
    std::vector<int> fields;
    for (size_t f = 0; f < wanted_.size(); ++f)
      if (wanted_[f]) fields.push_back(int(f));
    loadFields(block, b, fields);
    it = blocks_.emplace(block, std::move(b)).first;
  }
  lastBlock_ = block;
  lastBlockPtr_ = &it->second;
  return it->second;
}

const Value& Table::cellAt(int pos, int field) const {
  Block& b = blockFor(pos);
  if (!b.loaded[size_t(field)]) {
    wanted_[size_t(field)] = true;
    loadFields(pos / kBlock, b, {field});
  }
  return b.cells[size_t(pos % kBlock) * def_->fields.size() + size_t(field)];
}

const Value& Table::cell(int field) const {
  static const Value none;
  requireActive();
  if (state_ == State::Edit || state_ == State::Insert)
    return size_t(field) < buffer_.size() ? buffer_[size_t(field)] : none;
  if (pos_ < 0 || keys_.empty() || field < 0 || size_t(field) >= def_->fields.size()) return none;
  return cellAt(pos_, field);
}

Table::Row Table::currentRow() const {
  requireActive();
  if (state_ == State::Edit || state_ == State::Insert) return buffer_;
  Row r(def_->fields.size());
  if (pos_ < 0 || keys_.empty()) return r;
  Block& bl = blockFor(pos_);
  std::vector<int> missing;
  for (size_t f = 0; f < bl.loaded.size(); ++f)
    if (!bl.loaded[f]) missing.push_back(int(f));
  loadFields(pos_ / kBlock, bl, missing);
  const Value* cells = &bl.cells[size_t(pos_ % kBlock) * r.size()];
  std::copy(cells, cells + r.size(), r.begin());
  return r;
}

// ---- Navigation ---------------------------------------------------------------

void Table::setPos(int pos) {
  pos_ = pos;
  bof_ = eof_ = false;
}

void Table::scrolled() {
  if (afterScroll) afterScroll(*this);
  notify(Change::Scrolled);
}

void Table::first() {
  requireActive();
  checkBrowseMode();
  pos_ = keys_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = keys_.empty();
  scrolled();
}

void Table::last() {
  requireActive();
  checkBrowseMode();
  pos_ = int(keys_.size()) - 1;
  eof_ = true;
  bof_ = keys_.empty();
  scrolled();
}

void Table::next() { moveBy(1); }
void Table::prior() { moveBy(-1); }

int Table::moveBy(int distance) {
  requireActive();
  checkBrowseMode();
  int n = int(keys_.size());
  if (n == 0) {
    bof_ = eof_ = true;
    return 0;
  }
  int target = pos_ + distance;
  bool hitEnd = target > n - 1, hitStart = target < 0;
  target = std::clamp(target, 0, n - 1);
  int moved = target - pos_;
  if (moved != 0) {
    setPos(target);
  }
  if (hitEnd) eof_ = true;
  if (hitStart) bof_ = true;
  if (distance > 0 && !hitEnd) bof_ = false;
  if (distance < 0 && !hitStart) eof_ = false;
  if (moved != 0) scrolled();
  return moved;
}

int Table::recordCount() const {
  requireActive();
  return int(keys_.size());
}

int Table::recNo() const {
  if (!active() || state_ == State::Insert || pos_ < 0) return 0;
  return pos_ + 1;
}

void Table::setRecNo(int recNo) {
  requireActive();
  checkBrowseMode();
  if (recNo < 1 || recNo > int(keys_.size())) return;
  setPos(recNo - 1);
  scrolled();
}

std::int64_t Table::currentRowid() const {
  if (state_ == State::Inactive || state_ == State::Insert || pos_ < 0 || keys_.empty()) return 0;
  return keys_[size_t(pos_)];
}

Bookmark Table::bookmark() const { return {currentRowid()}; }

bool Table::bookmarkValid(const Bookmark& b) const {
  return active() && b.valid() && positionOf(b.rowid) >= 0;
}

void Table::gotoBookmark(const Bookmark& b) {
  requireActive();
  checkBrowseMode();
  int at = b.valid() ? positionOf(b.rowid) : -1;
  if (at < 0) throw Error(label(), "", "Record not found (it was deleted)");
  setPos(at);
  scrolled();
}

std::int64_t Table::findRow(const std::string& fields, const std::vector<Value>& values,
                            LocateOptions options) const {
  requireActive();
  auto names = splitFields(fields);
  if (names.size() != values.size())
    throw Error(label(), "", "Locate needs one value for each of the fields " + fields);
  std::string where = whereClause();
  std::vector<Value> bound;
  for (size_t i = 0; i < names.size(); ++i) {
    int idx = fieldIndex(names[i]);
    const FieldDef& fd = def_->fields[size_t(idx)];
    std::string f = quoteIdent(fd.name);
    std::string p = ":__l" + std::to_string(i);
    std::string cond;
    bool textual = fd.type == FieldType::Text || fd.type == FieldType::Memo;
    Value v = textual ? Value(values[i].toString()) : convertIn(idx, values[i]);
    if (isEmptyValue(v)) {
      cond = "(" + f + " IS NULL OR " + f + " = '')";
    } else {
      std::string coll = options.caseInsensitive && textual ? " COLLATE NOCASE" : "";
      if (options.partialKey && textual)
        cond = "substr(" + f + ", 1, length(" + p + ")) = " + p + coll;
      else
        cond = f + " = " + p + coll;
    }
    bound.push_back(v);
    where += (where.empty() ? "" : " AND ") + cond;
  }
  auto st = conn_->prepare("SELECT rowid FROM " + sqlName_ + " WHERE " + where + orderClause() + " LIMIT 1");
  bindCondition(st);
  for (size_t i = 0; i < bound.size(); ++i) st.bind(":__l" + std::to_string(i), bound[i]);
  return st.step() ? st.columnInteger(0) : 0;
}

bool Table::locate(const std::string& fields, const std::vector<Value>& values, LocateOptions options) {
  requireActive();
  checkBrowseMode();
  std::int64_t rowid = findRow(fields, values, options);
  if (rowid == 0) return false;
  int at = positionOf(rowid);
  if (at < 0) return false;  // written by someone else since the last refresh
  setPos(at);
  scrolled();
  return true;
}

Value Table::lookup(const std::string& fields, const std::vector<Value>& values, const std::string& resultField,
                    LocateOptions options) const {
  int result = fieldIndex(resultField);
  std::int64_t rowid = findRow(fields, values, options);
  if (rowid == 0) return Value();
  auto st = conn_->prepare("SELECT " + quoteIdent(def_->fields[size_t(result)].name) + " FROM " + sqlName_ +
                           " WHERE rowid = ?");
  st.bind(1, rowid);
  return st.step() ? st.column(0) : Value();
}

// ---- Editing ------------------------------------------------------------------

bool Table::modified() const {
  return std::find(changed_.begin(), changed_.end(), true) != changed_.end();
}

void Table::checkBrowseMode() {
  postDetails();
  if (state_ == State::Edit || state_ == State::Insert) post();
}

// A pending detail row belongs to the current master row: it is written
// before the master moves away from that row or deletes it, and when it
// cannot be written the master stays where it is.
void Table::postDetails() {
  for (Table* d : std::vector<Table*>(details_))
    if (d->active()) d->checkBrowseMode();
}

void Table::append() {
  requireActive();
  checkBrowseMode();
  savedPos_ = pos_;
  buffer_.assign(def_->fields.size(), Value());
  changed_.assign(def_->fields.size(), false);
  if (master_ && !linkEmpty_) {
    for (size_t i = 0; i < detailFieldIdx_.size(); ++i) {
      buffer_[size_t(detailFieldIdx_[i])] = convertIn(detailFieldIdx_[i], linkValues_[i]);
      changed_[size_t(detailFieldIdx_[i])] = true;
    }
  }
  state_ = State::Insert;
  bof_ = eof_ = false;
  if (onNewRecord) {
    try {
      onNewRecord(*this);
    } catch (...) {
      cancel();
      throw;
    }
  }
  notify(Change::StateChanged);
}

void Table::insert() { append(); }

void Table::edit() {
  requireActive();
  if (state_ == State::Edit || state_ == State::Insert) return;
  if (keys_.empty()) {
    append();
    return;
  }
  buffer_ = currentRow();
  changed_.assign(def_->fields.size(), false);
  savedPos_ = pos_;
  state_ = State::Edit;
  notify(Change::StateChanged);
}

void Table::cancel() {
  if (state_ != State::Edit && state_ != State::Insert) return;
  bool inserting = state_ == State::Insert;
  state_ = State::Browse;
  buffer_.clear();
  changed_.clear();
  if (inserting) {
    pos_ = keys_.empty() ? -1 : std::clamp(savedPos_, 0, int(keys_.size()) - 1);
    bof_ = eof_ = keys_.empty();
  }
  notify(Change::StateChanged);
}

Error Table::fieldError(int index, const std::string& message) const {
  return Error(label(), def_->fields[size_t(index)].name, message);
}

void Table::post() {
  requireActive();
  if (state_ != State::Edit && state_ != State::Insert) return;
  notify(Change::Posting);
  if (beforePost) beforePost(*this);
  for (size_t i = 0; i < def_->fields.size(); ++i)
    if (def_->fields[i].required && isEmptyValue(buffer_[i]))
      throw fieldError(int(i), "Field '" + def_->fields[i].name + "' must have a value");
  writeRow();
  if (afterPost) afterPost(*this);
  notify(Change::Posted);
}

void Table::writeRow() {
  std::int64_t rowid;
  bool inserted = false;
  // The key check reads what the write left, so both go in one transaction:
  // no other writer can slip a twin in between.
  std::optional<Transaction> tx;
  bool keyed = hasUniqueKey(*def_);
  if (keyed) tx.emplace(*conn_);
  if (state_ == State::Insert) {
    // Every field, unset ones as NULL: the table files declare no defaults,
    // and NULL draws the next auto-increment value.
    auto st = conn_->prepare(insertSql_);
    for (size_t i = 0; i < buffer_.size(); ++i) st.bind(int(i) + 1, buffer_[i]);
    st.step();
    rowid = conn_->lastInsertRowid();
    inserted = true;
  } else {
    rowid = keys_[size_t(pos_)];
    std::string sets;
    std::vector<const Value*> vals;
    for (size_t i = 0; i < def_->fields.size(); ++i) {
      if (!changed_[i]) continue;
      sets += (sets.empty() ? "" : ", ") + quoteIdent(def_->fields[i].name) + " = ?";
      vals.push_back(&buffer_[i]);
    }
    if (!sets.empty()) {
      auto st = conn_->prepare("UPDATE " + sqlName_ + " SET " + sets + " WHERE rowid = ?");
      for (size_t i = 0; i < vals.size(); ++i) st.bind(int(i) + 1, *vals[i]);
      st.bind(int(vals.size()) + 1, rowid);
      st.step();
      if (conn_->changes() == 0) throw Error(label(), "", "Record has been deleted by another user");
    }
  }
  if (keyed) {
    std::vector<std::string> updated;
    for (size_t i = 0; i < def_->fields.size() && !inserted; ++i)
      if (changed_[i]) updated.push_back(def_->fields[i].name);
    checkUniqueKeys(*conn_, sqlName_, *def_, rowid, label(), inserted ? nullptr : &updated);
    tx->commit();
  }
  state_ = State::Browse;
  buffer_.clear();
  changed_.clear();
  placeRow(rowid, inserted);
  invalidateRows();
}

bool Table::rowMatches(std::int64_t rowid) const {
  std::string where = whereClause();
  if (where.empty()) return true;
  auto st = conn_->prepare("SELECT 1 FROM " + sqlName_ + " WHERE rowid = :__rowid AND " + where);
  bindCondition(st);
  st.bind(":__rowid", rowid);
  return st.step();
}

Table::Row Table::keyValuesOf(std::int64_t rowid) const {
  std::string cols;
  for (int f : order_.fields) cols += (cols.empty() ? "" : ", ") + quoteIdent(def_->fields[size_t(f)].name);
  auto st = conn_->prepare("SELECT " + cols + " FROM " + sqlName_ + " WHERE rowid = ?");
  st.bind(1, rowid);
  Row r(order_.fields.size());
  if (st.step())
    for (size_t i = 0; i < r.size(); ++i) r[i] = st.column(int(i));
  return r;
}

// Puts a written row at its place in the keyset without re-reading the whole
// table, so that posting stays cheap on large tables.
void Table::placeRow(std::int64_t rowid, bool inserted) {
  // A row just inserted cannot be in the keyset yet.
  if (!inserted) {
    int at = positionOf(rowid);
    if (at >= 0) keys_.erase(keys_.begin() + at);
  }
  if (!rowMatches(rowid)) {
    int n = int(keys_.size());
    pos_ = n == 0 ? -1 : std::clamp(pos_ < 0 ? savedPos_ : pos_, 0, n - 1);
    bof_ = eof_ = n == 0;
    return;
  }
  size_t at;
  if (order_.fields.empty()) {
    at = keys_.empty() || keys_.back() < rowid
             ? keys_.size()
             : size_t(std::lower_bound(keys_.begin(), keys_.end(), rowid) - keys_.begin());
  } else {
    Row mine = keyValuesOf(rowid);
    auto less = [&](std::int64_t other) {  // is `other` before the written row?
      Row theirs = keyValuesOf(other);
      for (size_t i = 0; i < mine.size(); ++i) {
        int c = compareValues(theirs[i], mine[i]);
        if (order_.desc[i]) c = -c;
        if (c != 0) return c < 0;
      }
      return other < rowid;
    };
    size_t lo = 0, hi = keys_.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (less(keys_[mid]))
        lo = mid + 1;
      else
        hi = mid;
    }
    at = lo;
  }
  keys_.insert(keys_.begin() + std::ptrdiff_t(at), rowid);
  setPos(int(at));
}

void Table::remove() {
  requireActive();
  if (state_ == State::Insert) {
    cancel();
    return;
  }
  if (state_ == State::Edit) cancel();
  if (keys_.empty() || pos_ < 0) throw Error(label(), "", "Cannot delete from an empty table");
  postDetails();
  if (beforeDelete) beforeDelete(*this);
  if (keys_.empty() || pos_ < 0) return;
  std::int64_t rowid = keys_[size_t(pos_)];
  {
    // Released before the handlers run: one that deletes again through this
    // cursor gets the same cached statement.
    auto st = conn_->prepare("DELETE FROM " + sqlName_ + " WHERE rowid = ?");
    st.bind(1, rowid);
    st.step();
  }
  keys_.erase(keys_.begin() + pos_);
  int n = int(keys_.size());
  pos_ = n == 0 ? -1 : std::min(pos_, n - 1);
  bof_ = eof_ = n == 0;
  invalidateRows();
  if (afterDelete) afterDelete(*this);
  notify(Change::Deleted);
}

void Table::forgetRow(std::int64_t rowid) {
  int at = positionOf(rowid);
  if (at < 0) return;
  keys_.erase(keys_.begin() + at);
  int n = int(keys_.size());
  if (at < pos_) --pos_;
  pos_ = n == 0 ? -1 : std::min(pos_, n - 1);
  bof_ = eof_ = n == 0;
  invalidateRows();
  notify(Change::Deleted);
}

void Table::refresh() {
  requireActive();
  checkBrowseMode();
  std::int64_t rowid = currentRowid();
  int old = pos_;
  loadKeys();
  int at = positionOf(rowid);
  int n = int(keys_.size());
  if (at >= 0)
    pos_ = at;
  else
    pos_ = n == 0 ? -1 : std::clamp(old, 0, n - 1);
  bof_ = eof_ = n == 0;
  notify(Change::DataChanged);
}

// ---- Master link ----------------------------------------------------------------

std::vector<Value> Table::masterValues() const {
  if (!master_ || !master_->active()) return {};
  if (master_->state() == State::Browse && master_->isEmpty()) return {};
  std::vector<Value> v;
  for (auto& f : masterFields_) v.push_back(normalized(master_->value(f)));
  return v;
}

void Table::masterChanged(Change change) {
  // State changes count too: a master that appends or cancels has other key
  // values from then on, and a detail row appended now must get those.
  if (!active()) return;
  auto vals = masterValues();
  bool empty = vals.empty();
  bool same = empty == linkEmpty_ && vals == linkValues_;
  if (same && change != Change::DataChanged && change != Change::Opened) return;
  checkBrowseMode();
  linkValues_ = std::move(vals);
  linkEmpty_ = empty;
  loadKeys();
  pos_ = keys_.empty() ? -1 : 0;
  bof_ = true;
  eof_ = keys_.empty();
  notify(Change::DataChanged);
}

// ---- Listeners --------------------------------------------------------------------

int Table::addListener(Listener listener) {
  int id = nextListener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void Table::removeListener(int id) { listeners_.erase(id); }

void Table::notify(Change change) {
  if (disabled_ > 0 || listeners_.empty()) return;
  auto copy = listeners_;
  for (auto& [id, l] : copy)
    if (listeners_.count(id)) l(*this, change);
}

void Table::disableControls() { ++disabled_; }

void Table::enableControls() {
  if (disabled_ > 0 && --disabled_ == 0) notify(Change::DataChanged);
}

// ---- Fields -----------------------------------------------------------------------

int Table::fieldCount() const { return active() ? int(def_->fields.size()) : 0; }

const FieldDef& Table::fieldDef(int index) const {
  requireActive();
  return def_->fields.at(size_t(index));
}

int Table::positionOf(std::int64_t rowid) const {
  if (order_.fields.empty()) {
    // In insertion order the keyset is sorted by rowid.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), rowid);
    return it != keys_.end() && *it == rowid ? int(it - keys_.begin()) : -1;
  }
  auto it = std::find(keys_.begin(), keys_.end(), rowid);
  return it != keys_.end() ? int(it - keys_.begin()) : -1;
}

int Table::findField(const std::string& name) const {
  // Callers nearly always spell the name as declared: try that first, it
  // costs less than hashing on every field read.
  if (def_) {
    const auto& fields = def_->fields;
    std::uint32_t sig = nameSignature(name);
    for (size_t i = 0; i < fields.size(); ++i)
      if (fieldSigs_[i] == sig && fields[i].name == name) return int(i);
  }
  if (!def_) return -1;
  for (size_t i = 0; i < def_->fields.size(); ++i)
    if (sameName(def_->fields[i].name, name)) return int(i);
  return -1;
}

int Table::fieldIndex(const std::string& name) const {
  requireActive();
  int i = findField(name);
  if (i < 0) throw Error(label(), name, "Field '" + name + "' not found");
  return i;
}

Value Table::value(int index) const { return cell(index); }

Value Table::value(const std::string& field) const { return value(fieldIndex(field)); }

Value Table::valueAt(int position, int fieldIndex) const {
  requireActive();
  if (position < 0 || position >= int(keys_.size()) || fieldIndex < 0 || size_t(fieldIndex) >= def_->fields.size())
    return Value();
  return cellAt(position, fieldIndex);
}

int Table::cachedRowCount() const {
  int n = 0;
  for (auto& [block, b] : blocks_) n += b.rows;
  return n;
}

bool Table::isNull(const std::string& field) const { return isEmptyValue(cell(fieldIndex(field))); }

std::string Table::asString(const std::string& field) const {
  int i = fieldIndex(field);
  const Value& v = cell(i);
  if (v.isNull()) return {};
  switch (def_->fields[size_t(i)].type) {
    case FieldType::Boolean: return (v.isText() ? parseBool(v.text()).value_or(false) : v.toString() != "0") ? "True" : "False";
    case FieldType::Float: return v.isInteger() ? formatDouble(double(v.integer())) : v.toString();
    default: return v.toString();
  }
}

double Table::asFloat(const std::string& field) const {
  int i = fieldIndex(field);
  const Value& v = cell(i);
  if (v.isNull()) return 0;
  if (v.isReal()) return v.real();
  if (v.isInteger()) return double(v.integer());
  if (v.text().empty()) return 0;
  auto d = parseDouble(v.text());
  if (!d) throw fieldError(i, "'" + v.text() + "' is not a valid floating point value");
  return *d;
}

std::int64_t Table::asInteger(const std::string& field) const {
  int i = fieldIndex(field);
  const Value& v = cell(i);
  if (v.isNull()) return 0;
  if (v.isInteger()) return v.integer();
  if (v.isReal()) return std::int64_t(v.real());
  if (v.text().empty()) return 0;
  std::int64_t r = 0;
  std::string s = trimmed(v.text());
  auto res = std::from_chars(s.data(), s.data() + s.size(), r);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size())
    throw fieldError(i, "'" + v.text() + "' is not a valid integer value");
  return r;
}

bool Table::asBool(const std::string& field) const {
  const Value& v = cell(fieldIndex(field));
  if (v.isNull()) return false;
  if (v.isInteger()) return v.integer() != 0;
  if (v.isReal()) return v.real() != 0;
  return parseBool(v.text()).value_or(false);
}

std::optional<std::chrono::year_month_day> Table::asDate(const std::string& field) const {
  const Value& v = cell(fieldIndex(field));
  if (!v.isText()) return std::nullopt;
  return parseDate(v.text());
}

Value Table::convertIn(int index, const Value& v) const {
  const FieldDef& fd = def_->fields[size_t(index)];
  switch (fd.type) {
    case FieldType::Text:
    case FieldType::Memo: {
      std::string s = v.toString();
      if (s.empty()) return Value();
      return Value(fd.type == FieldType::Text ? cutToWidth(s, fd.width) : s);
    }
    case FieldType::Float: {
      if (v.isNull()) return Value();
      double d;
      if (v.isReal()) {
        d = v.real();
      } else if (v.isInteger()) {
        d = double(v.integer());
      } else {
        if (trimmed(v.text()).empty()) return Value();
        auto parsed = parseDouble(v.text());
        // from_chars takes "nan" and "inf"; no amount or price is either.
        if (!parsed || !std::isfinite(*parsed))
          throw fieldError(index, "'" + v.text() + "' is not a valid floating point value");
        d = *parsed;
      }
      // SQLite stores NaN as NULL, so it would vanish on post.
      if (!std::isfinite(d)) throw fieldError(index, formatDouble(d) + " is not a valid floating point value");
      // A REAL column keeps zero without its sign; the buffer does the same,
      // so that what is shown while editing is what the file will hold.
      return Value(d == 0 ? 0.0 : d);
    }
    case FieldType::Date: {
      if (isEmptyValue(v)) return Value();
      std::string s = trimmed(v.toString());
      if (!parseDate(s)) throw fieldError(index, "'" + v.toString() + "' is not a valid date (YYYY-MM-DD)");
      return Value(s);
    }
    case FieldType::Boolean: {
      if (isEmptyValue(v)) return Value();
      if (v.isInteger()) return Value(std::int64_t(v.integer() != 0));
      if (v.isReal()) return Value(std::int64_t(v.real() != 0));
      auto b = parseBool(v.text());
      if (!b) throw fieldError(index, "'" + v.text() + "' is not a valid boolean value");
      return Value(std::int64_t(*b));
    }
    case FieldType::AutoInc: {
      if (isEmptyValue(v)) return Value();
      if (v.isInteger()) return v;
      std::string s = trimmed(v.toString());
      std::int64_t r = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), r);
      if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        throw fieldError(index, "'" + v.toString() + "' is not a valid integer value");
      return Value(r);
    }
  }
  return v;
}

void Table::setValue(int index, const Value& v) {
  requireEditing("setting a field");
  if (index < 0 || size_t(index) >= buffer_.size()) throw Error(label(), "", "Field index out of range");
  // Here and not in convertIn(): a locate or lookup by number while editing is fine.
  if (state_ == State::Edit && def_->fields[size_t(index)].type == FieldType::AutoInc)
    throw fieldError(index, "Field '" + def_->fields[size_t(index)].name + "' cannot be modified");
  buffer_[size_t(index)] = convertIn(index, v);
  changed_[size_t(index)] = true;
  notify(Change::FieldChanged);
}

void Table::setValue(const std::string& field, const Value& v) { setValue(fieldIndex(field), v); }
void Table::setString(const std::string& field, const std::string& s) { setValue(field, Value(s)); }
void Table::setFloat(const std::string& field, double d) { setValue(field, Value(d)); }
void Table::setInteger(const std::string& field, std::int64_t i) { setValue(field, Value(i)); }
void Table::setBool(const std::string& field, bool b) { setValue(field, Value(std::int64_t(b))); }
void Table::setDate(const std::string& field, std::chrono::year_month_day d) {
  setValue(field, Value(formatDate(d)));
}
void Table::clear(const std::string& field) { setValue(field, Value()); }

}  // namespace store
