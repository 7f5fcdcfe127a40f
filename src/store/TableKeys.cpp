// The key set: the rowids of the cursor's rows in the order shown, read in
// one statement, and kept in step with the cursor's own posts and deletes.
#include <algorithm>
#include <limits>

#include "store/Connection.h"
#include "store/FieldText.h"
#include "store/Table.h"

namespace store {

namespace {
constexpr int kFirstRows = Table::kBlockRows;  // one row block
}

void Table::loadKeys() {
  if (order_.fields.empty() && !master_) {
    // Read lazily: the first block now, the rest as the cursor needs it.
    auto oldKeys = std::move(keys_);
    const bool oldComplete = keysComplete_;
    const std::int64_t oldLimit = keyLimit_;
    try {
      keys_.clear();
      invalidateRows();
      auto st = conn_->prepare("SELECT max(rowid) FROM " + sqlName_);
      keyLimit_ = st.step() ? st.columnInteger(0) : 0;
      keysComplete_ = false;
      keyReads_ = 0;
      readKeyBlock();
    } catch (...) {
      // A read that fails (file locked) keeps the old keyset, consistent
      // with the position, instead of leaving an empty cursor behind.
      keys_ = std::move(oldKeys);
      keysComplete_ = oldComplete;
      keyLimit_ = oldLimit;
      invalidateRows();
      throw;
    }
    return;
  }
  keysComplete_ = true;
  std::string where = whereClause();
  std::string from = " FROM " + sqlName_ + (where.empty() ? "" : " WHERE " + where);
  const bool byRowid = order_.fields.empty();
  std::vector<int> fields;
  std::string cols;
  for (size_t f = 0; f < wanted_.size(); ++f)
    if (wanted_[f]) fields.push_back(int(f)), cols += ", " + quotedFields_[f];

  // A detail table reads its first rows with the values of the fields read
  // so far: its few rows for one master row need this one statement only.
  // Other tables read the keys alone, which SQLite may take from an index.
  Block first;
  std::vector<std::int64_t> keys;
  const bool together = master_ != nullptr && !fields.empty();
  if (!together) fields.clear();
  if (together) {
    auto st = conn_->prepare("SELECT rowid" + cols + from + (byRowid ? std::string(" ORDER BY rowid") : orderClause()) +
                             " LIMIT " + std::to_string(kFirstRows + 1));
    bindCondition(st);
    const size_t width = def_->fields.size();
    first.loaded.assign(width, false);
    while (st.step()) {
      if (keys.size() < size_t(kFirstRows)) {
        first.cells.resize(first.cells.size() + width);
        storeRow(first, keys.size(), st, fields);
      }
      keys.push_back(st.columnInteger(0));
    }
    for (int f : fields) first.loaded[size_t(f)] = true;
  }
  if (!together || keys.size() > size_t(kFirstRows)) {
    // In insertion order, leave the order to us: SQLite may then read the
    // rowids from a small index instead of every page of the table.
    auto st = conn_->prepare("SELECT rowid" + from + (byRowid ? std::string() : orderClause()));
    bindCondition(st);
    // Read into a new keyset: a read that fails (file locked) keeps the old
    // one consistent with the position instead of leaving an empty cursor.
    std::vector<std::int64_t> all;
    all.reserve(keys.size() * 8);
    while (st.step()) all.push_back(st.columnInteger(0));
    if (byRowid && !std::is_sorted(all.begin(), all.end())) std::sort(all.begin(), all.end());
    // Another writer between the two statements: the first rows' values may
    // belong to other positions now.
    if (together &&
        (all.size() < size_t(kFirstRows) || !std::equal(all.begin(), all.begin() + kFirstRows, keys.begin())))
      fields.clear();
    keys = std::move(all);
  }
  keys_ = std::move(keys);
  invalidateRows();
  if (!fields.empty() && !keys_.empty()) {
    first.rows = std::min<int>(kFirstRows, int(keys_.size()));
    first.cells.resize(size_t(first.rows) * def_->fields.size());
    blocks_.emplace(0, std::move(first));
  }
}

// The next blocks of keys of a lazily read key set, with the values of the
// fields read so far.
void Table::readKeyBlock() const {
  // A scan that goes on reads more at a time: each read is a read transaction
  // of the file, with its locking calls.
  const size_t rowsAtOnce = size_t(kFirstRows) * (keyReads_++ < 2 ? 8 : kBlocksPerRead);
  std::string where = whereClause();
  std::vector<int> fields;
  std::string cols;
  for (size_t f = 0; f < wanted_.size(); ++f)
    if (wanted_[f]) fields.push_back(int(f)), cols += ", " + quotedFields_[f];
  // The key limit and, without a filter, the row count are checked here,
  // where they cost nothing per row. A filter keeps the LIMIT: SQLite may
  // answer it from an index and sort, and then sorts only so many.
  auto st = conn_->prepare("SELECT rowid" + cols + " FROM " + sqlName_ + " WHERE rowid > :__after" +
                           (where.empty() ? std::string(" ORDER BY rowid")
                                          : " AND " + where + " ORDER BY rowid LIMIT " + std::to_string(rowsAtOnce + 1)));
  bindCondition(st);
  st.bind(":__after", keys_.empty() ? std::numeric_limits<std::int64_t>::min() : keys_.back());
  const size_t start = keys_.size();  // a whole number of blocks
  std::vector<Block> blocks;
  blocks.reserve(rowsAtOnce / size_t(kFirstRows));
  std::vector<std::int64_t> got;
  got.reserve(rowsAtOnce);
  bool atEnd = true;
  while (st.step()) {
    const std::int64_t rowid = st.columnInteger(0);
    if (rowid > keyLimit_) break;
    if (got.size() == rowsAtOnce) {
      atEnd = false;
      break;
    }
    if (!fields.empty()) {
      const size_t row = got.size() % size_t(kFirstRows);
      if (row == 0) {
        Block& b = blocks.emplace_back(takeBlock(kFirstRows));
        for (int f : fields) b.loaded[size_t(f)] = true;
        if (blocks.size() > 1) b.text.reserve(blocks[blocks.size() - 2].text.size());
      }
      storeRow(blocks.back(), row, st, fields);
    }
    got.push_back(rowid);
  }
  keys_.insert(keys_.end(), got.begin(), got.end());
  if (atEnd) keysComplete_ = true;
  if (blocks.empty()) return;
  blocks.back().rows = int((got.size() - 1) % size_t(kFirstRows)) + 1;
  blocks.back().cells.resize(size_t(blocks.back().rows) * def_->fields.size());
  makeRoom(blocks.size());
  int first = int(start / size_t(kFirstRows));
  for (Block& b : blocks) blocks_.emplace(first++, std::move(b));
}

bool Table::extendKeys(int pos) const {
  while (!keysComplete_ && int(keys_.size()) <= pos) readKeyBlock();
  return pos >= 0 && pos < int(keys_.size());
}

void Table::completeKeys() const {
  if (keysComplete_) return;
  // The rowids alone, without a range on them: SQLite may then read them
  // from a small index instead of every page of the table. The range is
  // applied here.
  std::string where = whereClause();
  auto st = conn_->prepare("SELECT rowid FROM " + sqlName_ + (where.empty() ? "" : " WHERE " + where));
  bindCondition(st);
  const std::int64_t after = keys_.empty() ? std::numeric_limits<std::int64_t>::min() : keys_.back();
  std::vector<std::int64_t> rest;
  while (st.step()) {
    std::int64_t rowid = st.columnInteger(0);
    if (rowid > after && rowid <= keyLimit_) rest.push_back(rowid);
  }
  if (!std::is_sorted(rest.begin(), rest.end())) std::sort(rest.begin(), rest.end());
  keys_.insert(keys_.end(), rest.begin(), rest.end());
  keysComplete_ = true;
}

bool Table::rowMatches(std::int64_t rowid) const {
  if (!master_ && !(filtered_ && !filter_.empty())) return true;  // whereClause() is empty
  std::string where = whereClause();
  if (where.empty()) return true;
  auto st = conn_->prepare("SELECT 1 FROM " + sqlName_ + " WHERE rowid = :__rowid AND " + where);
  bindCondition(st);
  st.bind(":__rowid", rowid);
  return st.step();
}

Table::Row Table::keyValuesOf(std::int64_t rowid) const {
  std::string cols;
  for (int f : order_.fields) cols += (cols.empty() ? "" : ", ") + quotedFields_[size_t(f)];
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
  completeKeys();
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

int Table::positionOf(std::int64_t rowid) const {
  completeKeys();
  if (order_.fields.empty()) {
    // In insertion order the keyset is sorted by rowid.
    auto it = std::lower_bound(keys_.begin(), keys_.end(), rowid);
    return it != keys_.end() && *it == rowid ? int(it - keys_.begin()) : -1;
  }
  auto it = std::find(keys_.begin(), keys_.end(), rowid);
  return it != keys_.end() ? int(it - keys_.begin()) : -1;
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

}  // namespace store
