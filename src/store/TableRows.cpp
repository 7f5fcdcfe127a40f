// Row values: read by block of positions, only the fields asked for, held as
// compact cells whose text sits in one buffer per block. A value becomes a
// Value or a std::string only when a reader asks for one.
#include <sqlite3.h>

#include <algorithm>

#include "store/Connection.h"
#include "store/Table.h"

namespace store {

namespace {
// Position pos lives in block pos / kBlock, at row pos % kBlock.
constexpr int kBlock = Table::kBlockRows;
}  // namespace

Value Table::CellRef::toValue() const {
  switch (kind) {
    case Integer: return Value(i);
    case Real: return Value(d);
    case Text: return Value(std::string(s));
    case Null: break;
  }
  return Value();
}

Table::CellRef Table::CellRef::of(const Value& v) {
  CellRef c;
  if (v.isInteger()) c.kind = Integer, c.i = v.integer();
  else if (v.isReal()) c.kind = Real, c.d = v.real();
  else if (v.isText()) c.kind = Text, c.s = v.text();
  return c;
}

// Kept inline in the row loop: a scan stores every cell it reads.
inline void Table::storeCell(Cell& c, std::string& text, sqlite3_stmt* st, int column, bool textField) {
  sqlite3_value* v = sqlite3_column_value(st, column);
  // A column of text affinity holds text or null only.
  const int type = textField ? SQLITE_TEXT : sqlite3_value_type(v);
  switch (type) {
    case SQLITE_INTEGER: c.kind = CellRef::Integer, c.i = sqlite3_value_int64(v); return;
    case SQLITE_FLOAT: c.kind = CellRef::Real, c.d = sqlite3_value_double(v); return;
    case SQLITE_NULL: c.kind = CellRef::Null, c.i = 0; return;
    default: break;
  }
  auto p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  // For a text field, a SQL null arrives here as a null pointer.
  if (!p) {
    c.kind = CellRef::Null, c.i = 0;
    return;
  }
  c.kind = CellRef::Text;
  // Cells keep an offset and not a pointer, because appending to the block's text buffer can move
  // its storage.
  c.off = text.size();
  // The byte count is read after sqlite3_value_text, so it measures the UTF-8 form just produced.
  c.len = std::uint32_t(sqlite3_value_bytes(v));
  text.append(p, c.len);
}

// Column 0 is the rowid, so the statement must select rowid followed by `fields` in the same
// order.
void Table::storeRow(Block& b, size_t row, const Statement& st, const std::vector<int>& fields) const {
  const size_t width = def_->fields.size();
  Cell* cells = &b.cells[row * width];
  sqlite3_stmt* h = st.handle();
  const FieldDef* defs = def_->fields.data();
  int column = 1;
  for (int f : fields) storeCell(cells[f], b.text, h, column++, defs[f].type == FieldType::Text);
}

void Table::invalidateRows() const {
  for (auto& [index, b] : blocks_) recycle(std::move(b));
  blocks_.clear();
  lastBlock_ = -1;
  // The one-block cache is reset here, or blockFor would return a block that was just recycled.
  lastBlockPtr_ = nullptr;
}

void Table::recycle(Block&& b) const {
  // As many as one read of keys and rows takes.
  if (spare_.size() < kBlocksPerRead) spare_.push_back(std::move(b));
}

// Cells are left as they were (see CellArray).
Table::Block Table::takeBlock(int rows) const {
  Block b;
  if (!spare_.empty()) {
    b = std::move(spare_.back());
    spare_.pop_back();
  }
  b.rows = rows;
  // Cells are resized but not cleared. Stale cells stay unread, because loaded is reset to all
  // false.
  b.cells.resize(size_t(rows) * def_->fields.size());
  // Text offsets start again from zero for the new rows.
  b.text.clear();
  b.loaded.assign(def_->fields.size(), false);
  return b;
}

void Table::makeRoom(size_t blocks) const {
  const int here = pos_ < 0 ? 0 : pos_ / kBlock;
  // Blocks are evicted until `blocks` more fit under kMaxBlocks. With here at 10 and blocks 2 to
  // 12, 10 - 2 > 12 - 10, so block 2 goes first; a tie evicts the last block.
  while (!blocks_.empty() && blocks_.size() + blocks > kMaxBlocks) {
    // The blocks are ordered: the farthest is the first or the last.
    auto far = std::prev(blocks_.end());
    if (here - blocks_.begin()->first > far->first - here) far = blocks_.begin();
    // The cache pointer is dropped before its block moves away.
    if (far->first == lastBlock_) lastBlock_ = -1, lastBlockPtr_ = nullptr;
    recycle(std::move(far->second));
    blocks_.erase(far);
  }
}

int Table::cachedRowCount() const {
  int n = 0;
  for (auto& [block, b] : blocks_) n += b.rows;
  return n;
}

// Reads `fields` of every row of block `block` into `b`.
void Table::loadFields(int block, Block& b, const std::vector<int>& fields) const {
  if (fields.empty()) return;
  int start = block * kBlock;
  // The last block may hold fewer than kBlock keys.
  int end = std::min<int>(start + kBlock, int(keys_.size()));
  std::string cols;
  for (int f : fields) cols += ", " + quotedFields_[size_t(f)];
  auto fill = [&](Statement& st, int row) { storeRow(b, size_t(row), st, fields); };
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
    // IN returns rows in any order, so each rowid is mapped back to its row through the sorted
    // slot table.
    std::string sql = "SELECT rowid" + cols + " FROM " + sqlName_ + " WHERE rowid IN (?";
    for (int i = 1; i < n; ++i) sql += ",?";
    auto st = conn_->prepare(sql + ")");
    // Rowid to row of the block, looked up by binary search.
    std::vector<std::pair<std::int64_t, int>> slot(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      st.bind(i + 1, keys_[size_t(start + i)]);
      slot[size_t(i)] = {keys_[size_t(start + i)], i};
    }
    std::sort(slot.begin(), slot.end());
    while (st.step()) {
      std::int64_t rowid = st.columnInteger(0);
      // Pairing the rowid with -1 makes lower_bound find the first entry for that rowid.
      auto it = std::lower_bound(slot.begin(), slot.end(), std::pair<std::int64_t, int>(rowid, -1));
      if (it != slot.end() && it->first == rowid) fill(st, it->second);
    }
  }
  // Fields count as loaded even for rows that returned nothing, whose cells keep their old
  // contents.
  for (int f : fields) b.loaded[size_t(f)] = true;
}

Table::Block& Table::newBlock(int block) const {
  makeRoom(1);
  // makeRoom runs before the insert, so the new block is never the one evicted.
  return blocks_.emplace(block, takeBlock(std::min<int>(kBlock, int(keys_.size()) - block * kBlock))).first->second;
}

Table::Block& Table::blockFor(int pos) const {
  int block = pos / kBlock;
  if (block == lastBlock_ && lastBlockPtr_) return *lastBlockPtr_;
  auto it = blocks_.find(block);
  Block* b;
  if (it != blocks_.end()) {
    b = &it->second;
  } else {
    b = &newBlock(block);
    std::vector<int> fields;
    for (size_t f = 0; f < wanted_.size(); ++f)
      if (wanted_[f]) fields.push_back(int(f));
    // A new block reads every field wanted so far in one statement.
    loadFields(block, *b, fields);
  }
  lastBlock_ = block;
  lastBlockPtr_ = b;
  return *b;
}

Table::CellRef Table::cellAt(int pos, int field) const {
  Block& b = blockFor(pos);
  if (!b.loaded[size_t(field)]) {
    // The field is marked wanted, so later blocks read it together with the others.
    wanted_[size_t(field)] = true;
    loadFields(pos / kBlock, b, {field});
  }
  const Cell& c = b.cells[size_t(pos % kBlock) * def_->fields.size() + size_t(field)];
  CellRef r;
  r.kind = c.kind;
  if (c.kind == CellRef::Text)
    r.s = std::string_view(b.text.data() + c.off, c.len);
  else if (c.kind == CellRef::Integer)
    r.i = c.i;
  else if (c.kind == CellRef::Real)
    r.d = c.d;
  return r;
}

Table::CellRef Table::cellSlow(int field) const {
  requireActive();
  if (field < 0 || size_t(field) >= def_->fields.size()) throw Error(label(), "", "Field index out of range");
  if (state_ == State::Edit || state_ == State::Insert)
    return size_t(field) < buffer_.size() ? CellRef::of(buffer_[size_t(field)]) : CellRef();
  if (pos_ < 0 || keys_.empty()) return {};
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
  // Missing fields load in one statement here; the cellAt calls below would otherwise issue one
  // query per field.
  loadFields(pos_ / kBlock, bl, missing);
  for (size_t f = 0; f < r.size(); ++f) r[f] = cellAt(pos_, int(f)).toValue();
  return r;
}

}  // namespace store
