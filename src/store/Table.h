// A cursor over one table file: the table component every window and
// operation works with.
//
// The cursor keeps the keys of its rows in order (the keyset) and reads row
// values in blocks on demand, so opening a table of 100,000 rows is quick and a
// forward scan streams. No SQLite statement or read transaction stays open
// between calls: another cursor or library may write the same file at any
// time, and this cursor sees those writes after refresh().
//
// Failures throw store::Error (the message names table and field). An event
// handler may throw store::Abort to cancel the operation silently.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/Error.h"
#include "store/TableDef.h"
#include "store/Value.h"

struct sqlite3_stmt;

namespace store {

class Connection;
class Statement;

enum class State { Inactive, Browse, Edit, Insert };

// What listeners (data-aware controls, detail links) are told about.
enum class Change {
  Opened,
  Closed,
  Scrolled,     // current row moved
  DataChanged,  // rows re-read (refresh, requery, filter, enableControls)
  Posted,       // a row was written
  Deleted,      // a row was deleted
  StateChanged, // browse/edit/insert
  FieldChanged, // a field of the edit buffer was set
  Posting,      // about to post: controls write their pending input now
  Destroyed,    // the table object is going away: forget it
};

struct Bookmark {
  std::int64_t rowid = 0;
  bool valid() const { return rowid != 0; }
};

struct LocateOptions {
  bool caseInsensitive = false;
  bool partialKey = false;  // a value matches a field that starts with it
};

class Table {
 public:
  using Handler = std::function<void(Table&)>;
  using Listener = std::function<void(Table&, Change)>;

  explicit Table(std::string componentName = {});
  virtual ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // -- Set up (while closed) ------------------------------------------------
  const std::string& componentName() const { return component_; }
  void setDatabaseFolder(std::filesystem::path folder);
  const std::filesystem::path& databaseFolder() const { return folder_; }
  // File name as the callers spell it ("CQuo.DAT"); found without regard to case.
  void setTableName(std::string fileName);
  const std::string& tableName() const { return fileName_; }
  // Order by a named index of the file; "" is the default order (the primary
  // index when there is one, else insertion order).
  void setIndexName(std::string indexName);
  // Order by fields, separated by ';' ("I_CODE").
  void setIndexFieldNames(std::string fields);
  // Shows only the rows whose detailFields equal the master's masterFields
  // (';' separated) and follows the master as it moves. Pass nullptr to unlink.
  void setMasterSource(Table* master, std::string masterFields, std::string detailFields);
  Table* masterSource() const { return master_; }
  // An SQL condition on the table's fields; may use :name parameters.
  void setFilter(std::string condition);
  const std::string& filter() const { return filter_; }
  void setFiltered(bool on);
  bool filtered() const { return filtered_; }
  void setParam(const std::string& name, Value value);

  // -- Open and close ---------------------------------------------------------
  void open();  // no-op when open (the position stays)
  void close();
  bool active() const { return state_ != State::Inactive; }
  State state() const { return state_; }
  std::filesystem::path filePath() const;
  const TableDef& def() const;
  // The table name inside the file, for messages.
  std::string label() const;

  // -- Navigation -----------------------------------------------------------
  void first();
  void last();
  void next();
  void prior();
  int moveBy(int distance);  // returns how far it moved
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool isEmpty() const { return keys_.empty(); }
  int recordCount() const;
  int recNo() const;  // 1-based; 0 when empty or inserting
  void setRecNo(int recNo);
  bool locate(const std::string& fields, const std::vector<Value>& values, LocateOptions options = {});
  // The value of `resultField` in the first row that locate() would find, or
  // null when none; unlike locate() the cursor does not move.
  Value lookup(const std::string& fields, const std::vector<Value>& values, const std::string& resultField,
               LocateOptions options = {}) const;
  Bookmark bookmark() const;
  bool bookmarkValid(const Bookmark& b) const;
  void gotoBookmark(const Bookmark& b);  // throws when the row is gone

  // -- Editing --------------------------------------------------------------
  void append();
  void insert();
  void edit();
  void post();
  void cancel();
  void remove();  // delete the current row
  void refresh();
  void checkBrowseMode();  // posts a pending edit
  bool modified() const;

  // -- Fields ---------------------------------------------------------------
  int fieldCount() const;
  const FieldDef& fieldDef(int index) const;
  int fieldIndex(std::string_view name) const;  // throws when absent
  int findField(std::string_view name) const;   // -1 when absent
  Value value(std::string_view field) const;
  Value value(int index) const;
  // A stored field of the row at 0-based `position` in the cursor's order,
  // read without moving the cursor (grids show many rows at once).
  Value valueAt(int position, int fieldIndex) const;
  // Rows whose values are held in memory now; lets tests of lazy readers see
  // that a far jump read a block, not the table.
  int cachedRowCount() const;
  bool isNull(std::string_view field) const { return isNull(fieldIndex(field)); }
  std::string asString(std::string_view field) const { return asString(fieldIndex(field)); }
  double asFloat(std::string_view field) const { return asFloat(fieldIndex(field)); }
  std::int64_t asInteger(std::string_view field) const { return asInteger(fieldIndex(field)); }
  bool asBool(std::string_view field) const { return asBool(fieldIndex(field)); }
  std::optional<std::chrono::year_month_day> asDate(std::string_view field) const { return asDate(fieldIndex(field)); }
  // The same by field index (fieldIndex() once, before a loop over many rows):
  // no name look-up per read. An index out of range throws.
  bool isNull(int field) const;
  std::string asString(int field) const {
    const Cell* c = loadedCell(field);
    if (c && c->kind == CellRef::Text && def_->fields[size_t(field)].type != FieldType::Boolean)
      return std::string(lastBlockPtr_->text.data() + c->off, c->len);
    return asStringSlow(field);
  }
  double asFloat(int field) const {
    const Cell* c = loadedCell(field);
    if (c && c->kind == CellRef::Real) return c->d;
    return asFloatSlow(field);
  }
  std::int64_t asInteger(int field) const;
  bool asBool(int field) const;
  std::optional<std::chrono::year_month_day> asDate(int field) const;

  void setValue(std::string_view field, Value v);
  void setValue(int index, Value v);
  void setString(std::string_view field, const std::string& s) { setString(fieldIndex(field), s); }
  void setFloat(std::string_view field, double d) { setFloat(fieldIndex(field), d); }
  void setInteger(std::string_view field, std::int64_t i) { setInteger(fieldIndex(field), i); }
  void setBool(std::string_view field, bool b) { setBool(fieldIndex(field), b); }
  void setDate(std::string_view field, std::chrono::year_month_day d) { setDate(fieldIndex(field), d); }
  void clear(std::string_view field) { clear(fieldIndex(field)); }
  // The same by field index, for loops that write many rows.
  void setString(int field, const std::string& s);
  void setFloat(int field, double d);
  void setInteger(int field, std::int64_t i);
  void setBool(int field, bool b);
  void setDate(int field, std::chrono::year_month_day d);
  void clear(int field);

  // -- Events -----------------------------------------------------------------
  Handler beforePost, afterPost, beforeDelete, afterDelete, onNewRecord, afterScroll, afterOpen, beforeClose;
  int addListener(Listener listener);
  void removeListener(int id);
  // While disabled (counted), listeners hear nothing and detail tables do not
  // follow; enabling again tells them DataChanged.
  void disableControls();
  void enableControls();
  bool controlsDisabled() const { return disabled_ > 0; }

  // -- For the engine's own helpers ------------------------------------------
  static constexpr int kBlockRows = 128;  // rows whose values are read at once
  static constexpr size_t kMaxBlocks = 64;  // blocks held at most
  Connection& connection() const;
  std::int64_t currentRowid() const;
  // Drops a row that someone else removed (moveRow) without events.
  void forgetRow(std::int64_t rowid);

 protected:
  // Lets a query fix its table and condition from its SQL text.
  void setOrderFields(std::vector<std::pair<std::string, bool>> fields);

 private:
  struct Order {
    std::vector<int> fields;  // field indexes
    std::vector<bool> desc;
  };
  using Row = std::vector<Value>;

  // A field value as the cursor holds it. Text points into the row block or
  // the edit buffer: it is copied only by the reader that wants a string, and
  // is valid until the cursor reads or changes rows again.
  struct CellRef {
    enum Kind : unsigned char { Null, Integer, Real, Text };
    Kind kind = Null;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;
    bool empty() const { return kind == Null || (kind == Text && s.empty()); }
    Value toValue() const;
    static CellRef of(const Value& v);
  };
  // A block of rows read at once: cells of row r, field f at r * fieldCount + f;
  // the text of all its cells in one buffer.
  // Trivial, so that a block's cells need no setting up; a cell is read only
  // once its field is loaded.
  struct Cell {
    CellRef::Kind kind;
    std::uint32_t len;
    union {
      std::int64_t i;
      double d;
      std::uint64_t off;
    };
  };
  static constexpr size_t kBlocksPerRead = 32;  // the most one read of keys brings
  // A block's cells, grown without clearing them: a cell is read only once
  // its field is loaded, and a scan makes many blocks.
  struct CellArray {
    std::unique_ptr<Cell[]> p;
    size_t n = 0, cap = 0;
    void resize(size_t m) {
      if (m > cap) {
        size_t c = std::max(m, cap * 2);
        auto q = std::make_unique_for_overwrite<Cell[]>(c);
        if (n) std::copy(p.get(), p.get() + n, q.get());
        p = std::move(q);
        cap = c;
      }
      n = m;
    }
    size_t size() const { return n; }
    Cell& operator[](size_t i) { return p[i]; }
    const Cell& operator[](size_t i) const { return p[i]; }
  };
  struct Block {
    int rows = 0;
    CellArray cells;
    std::string text;
    std::vector<char> loaded;  // which fields the rows hold
  };

  // Set up and conditions (Table.cpp)
  void requireActive() const;
  void requireEditing(const char* what) const;
  void resolveOrder();
  void reorder(std::string indexName, std::string indexFields);
  std::string whereClause() const;
  std::string orderClause() const;
  void bindCondition(Statement& st) const;
  // Most tables have no listeners: the check stays inline.
  void notify(Change change) {
    if (disabled_ == 0 && !listeners_.empty()) notifyListeners(change);
  }
  void notifyListeners(Change change);
  bool editing() const { return state_ == State::Edit || state_ == State::Insert; }
  // The field `index` names when the edit buffer holds it, else null.
  const FieldDef* editableField(int index) const;
  // Marks field `index` of the edit buffer as set.
  void fieldSet(int index) {
    changed_[size_t(index)] = true;
    notify(Change::FieldChanged);
  }
  void masterChanged(Change change);
  bool masterValues(std::vector<Value>& out) const;
  bool sameLink() const;
  // Key set (TableKeys.cpp)
  void loadKeys();
  void readKeyBlock() const;
  bool extendKeys(int pos) const;  // true when a row is at `pos`
  void completeKeys() const;
  bool rowMatches(std::int64_t rowid) const;
  void placeRow(std::int64_t rowid, bool inserted = false);
  int positionOf(std::int64_t rowid) const;  // -1 when not in the keyset
  Row keyValuesOf(std::int64_t rowid) const;
  // Row values (TableRows.cpp)
  CellRef cellAt(int pos, int field) const;
  CellRef cell(int field) const;  // of the current row or the edit buffer
  // The current row's cell when it is at hand (browsing, its field loaded), else null.
  const Cell* loadedCell(int field) const;
  std::string asStringSlow(int field) const;
  double asFloatSlow(int field) const;
  CellRef cellSlow(int field) const;
  int findFieldSlow(std::string_view name) const;
  [[noreturn]] void fieldNotFound(std::string_view name) const;
  Row currentRow() const;         // every field
  Block& blockFor(int pos) const;
  Block& newBlock(int block) const;
  Block takeBlock(int rows) const;       // from spare_ when it has one
  void makeRoom(size_t blocks) const;     // evicts the blocks farthest from the cursor
  void recycle(Block&& b) const;
  void loadFields(int block, Block& b, const std::vector<int>& fields) const;
  static void storeCell(Cell& c, std::string& text, sqlite3_stmt* st, int column, bool textField);
  // Stores columns 1.. of the statement's row as `fields` of row `row`.
  void storeRow(Block& b, size_t row, const Statement& st, const std::vector<int>& fields) const;
  void invalidateRows() const;
  // Cursor movement (TableCursor.cpp)
  std::int64_t findRow(const std::string& fields, const std::vector<Value>& values, LocateOptions options) const;
  void setPos(int pos);
  void scrolled();
  // Edit buffer and posting (TableEdit.cpp)
  void postDetails();
  Value convertIn(int index, Value v) const;
  Error fieldError(int index, const std::string& message) const;
  void writeRow();

  std::string component_;
  std::filesystem::path folder_;
  std::string fileName_;
  std::string indexName_;
  std::string indexFields_;
  std::vector<std::pair<std::string, bool>> orderFields_;
  std::string filter_;
  bool filtered_ = false;
  std::map<std::string, Value> params_;

  Table* master_ = nullptr;
  int masterListener_ = 0;
  std::vector<std::string> masterFields_;
  std::vector<std::string> detailFields_;
  std::vector<int> detailFieldIdx_;
  std::vector<Value> linkValues_;
  bool linkEmpty_ = true;  // no master row: show nothing
  std::vector<Table*> details_;

  std::shared_ptr<Connection> conn_;
  std::unique_ptr<TableDef> def_;
  std::string tableInFile_;
  std::string sqlName_;     // quoted table name inside the file
  std::string selectCols_;  // quoted field list
  std::vector<std::string> quotedFields_;
  std::string insertSql_;   // every field, built at open
  bool keyed_ = false;      // has a unique index: posts check it
  std::vector<int> requiredFields_;
  sqlite3_stmt* insertStmt_ = nullptr;  // insertSql_ prepared, once the first row is added
  std::vector<std::uint32_t> fieldSigs_;  // hashes of the field names, see findField
  // Fields last found by name, by where the caller's name text sits: code
  // reads the same few fields by the same names row after row. A hit is
  // checked against the field's name, so a stale slot only costs a lookup.
  struct NameSlot {
    const char* data = nullptr;
    int field = -1;
  };
  mutable std::array<NameSlot, 64> nameCache_{};
  Order order_;

  State state_ = State::Inactive;
  // The rowids of the rows in the order shown. In insertion order without a
  // master link only a prefix is read at first and the rest a block at a
  // time, with the values, as the cursor goes (a forward scan reads each row
  // once); rows written by others after keyLimit_ was read are not seen
  // before refresh(), as with a key set read whole.
  mutable std::vector<std::int64_t> keys_;
  mutable bool keysComplete_ = true;
  mutable int keyReads_ = 0;  // reads of keys since they were loaded
  std::int64_t keyLimit_ = 0;
  int pos_ = -1;
  bool bof_ = true;
  bool eof_ = true;

  // Row values by block of positions. A block holds only the fields read so
  // far (wanted_), so a scan that reads five fields does not decode fifty.
  mutable std::map<int, Block> blocks_;
  mutable std::vector<bool> wanted_;
  mutable int lastBlock_ = -1;
  mutable Block* lastBlockPtr_ = nullptr;
  // Storage of dropped blocks, reused: a long scan then neither allocates
  // nor faults in fresh pages for every block.
  mutable std::vector<Block> spare_;

  Row buffer_;
  std::vector<bool> changed_;
  int savedPos_ = -1;

  std::map<int, Listener> listeners_;
  int nextListener_ = 1;
  int disabled_ = 0;
};

// The field reads of every row: kept inline, they cost about what reading
// the column from SQLite costs.
inline int Table::findField(std::string_view name) const {
  // Two ways a set: a few names read in turn may well share one.
  NameSlot* set = &nameCache_[((std::uint64_t(reinterpret_cast<std::uintptr_t>(name.data())) * 0x9E3779B97F4A7C15u) >> 59) * 2];
  const size_t n = def_ ? def_->fields.size() : 0;
  for (int way = 0; way < 2; ++way) {
    const NameSlot& slot = set[way];
    if (slot.data == name.data() && slot.field >= 0 && size_t(slot.field) < n && def_->fields[size_t(slot.field)].name == name)
      return slot.field;
  }
  int i = findFieldSlow(name);
  if (i >= 0) set[1] = set[0], set[0] = {name.data(), i};
  return i;
}

inline int Table::fieldIndex(std::string_view name) const {
  int i = active() ? findField(name) : -1;
  if (i < 0) fieldNotFound(name);
  return i;
}

inline const Table::Cell* Table::loadedCell(int field) const {
  if (state_ == State::Browse && pos_ >= 0 && pos_ / kBlockRows == lastBlock_ && lastBlockPtr_ && field >= 0 &&
      size_t(field) < lastBlockPtr_->loaded.size() && lastBlockPtr_->loaded[size_t(field)])
    return &lastBlockPtr_->cells[size_t(pos_ % kBlockRows) * lastBlockPtr_->loaded.size() + size_t(field)];
  return nullptr;
}

inline Table::CellRef Table::cell(int field) const {
  if (const Cell* c = loadedCell(field)) {
    CellRef r;
    r.kind = c->kind;
    if (c->kind == CellRef::Text)
      r.s = std::string_view(lastBlockPtr_->text.data() + c->off, c->len);
    else if (c->kind == CellRef::Integer)
      r.i = c->i;
    else if (c->kind == CellRef::Real)
      r.d = c->d;
    return r;
  }
  return cellSlow(field);
}

// Shortest decimal text of an auto-increment or counter value.
std::string formatInteger(std::int64_t v);

}  // namespace store
