// Cursor movement: first/last/next/prior, positions, bookmarks and locate.
#include <algorithm>

#include "store/Connection.h"
#include "store/FieldText.h"
#include "store/Names.h"
#include "store/Table.h"

namespace store {

using namespace fieldtext;

// Clears both end flags; callers that hit an end set the flag again afterwards, as moveBy() does.
void Table::setPos(int pos) {
  pos_ = pos;
  bof_ = eof_ = false;
}

void Table::scrolled() {
  if (afterScroll) afterScroll(*this);
  notify(Change::Scrolled);
}

// On an empty table pos_ becomes -1 and both bof_ and eof_ are true; otherwise only bof_ is set.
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
  // keys_.size() is read only after completeKeys(), so the last position counts every key.
  completeKeys();
  pos_ = int(keys_.size()) - 1;
  eof_ = true;
  bof_ = keys_.empty();
  scrolled();
}

void Table::next() {
  // The step of every scan, without the general checks of moveBy(), which
  // would find nothing to do here.
  if (state_ == State::Browse && details_.empty() && pos_ >= 0 && size_t(pos_) + 1 < keys_.size()) {
    setPos(pos_ + 1);
    scrolled();
    return;
  }
  moveBy(1);
}
void Table::prior() { moveBy(-1); }

// Returns how far the cursor really went, which may be less than asked. Example: pos_ 3, five
// keys, distance 4 gives target 7, which is clamped to 4, so it returns 1 and sets eof_.
int Table::moveBy(int distance) {
  requireActive();
  checkBrowseMode();
  // A forward move first extends the key list to the target, so rows past the loaded keys can be
  // reached.
  if (distance > 0) extendKeys(pos_ + distance);
  int n = int(keys_.size());
  if (n == 0) {
    bof_ = eof_ = true;
    return 0;
  }
  int target = pos_ + distance;
  bool hitEnd = target > n - 1, hitStart = target < 0;
  target = std::clamp(target, 0, n - 1);
  int moved = target - pos_;
  // A move of zero, such as next() on the last row, keeps the position and sends no Scrolled
  // notice.
  if (moved != 0) {
    setPos(target);
  }
  if (hitEnd) eof_ = true;
  if (hitStart) bof_ = true;
  // These are needed because setPos() runs only when the cursor moved. A step away from an end
  // clears that end's flag.
  if (distance > 0 && !hitEnd) bof_ = false;
  if (distance < 0 && !hitStart) eof_ = false;
  if (moved != 0) scrolled();
  return moved;
}

int Table::recordCount() const {
  requireActive();
  completeKeys();
  return int(keys_.size());
}

// The number is one-based, and 0 means no current row.
int Table::recNo() const {
  if (!active() || state_ == State::Insert || pos_ < 0) return 0;
  return pos_ + 1;
}

void Table::setRecNo(int recNo) {
  requireActive();
  checkBrowseMode();
  // An out-of-range number leaves the cursor where it is.
  if (recNo < 1 || !extendKeys(recNo - 1)) return;
  setPos(recNo - 1);
  scrolled();
}

// 0 stands for no current row, so a bookmark taken then is not valid.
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

// The locate conditions are ANDed onto the cursor's own filter and sorted by its order, so the
// first match is the one the cursor would reach first. It returns 0 when nothing matches.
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
    // Text values skip convertIn(), so a search value is not cut to the field width.
    Value v = textual ? Value(values[i].toString()) : convertIn(idx, values[i]);
    // An empty value matches both NULL and empty text.
    if (isEmptyValue(v)) {
      cond = "(" + f + " IS NULL OR " + f + " = '')";
    } else {
      std::string coll = options.caseInsensitive && textual ? " COLLATE NOCASE" : "";
      // A partial key compares only the field's leading characters. For example, "Sm" matches
      // "Smith".
      if (options.partialKey && textual)
        cond = "substr(" + f + ", 1, length(" + p + ")) = " + p + coll;
      else
        cond = f + " = " + p + coll;
    }
    bound.push_back(v);
    where += (where.empty() ? "" : " AND ") + cond;
  }
  auto st = conn_->prepare("SELECT rowid FROM " + sqlName_ + " WHERE " + where + orderClause() + " LIMIT 1");
  // The filter's own parameters are bound before the :__l ones.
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
  // A rowid of 0 means no match.
  if (at < 0) return false;  // written by someone else since the last refresh
  setPos(at);
  scrolled();
  return true;
}

Value Table::lookup(const std::string& fields, const std::vector<Value>& values, const std::string& resultField,
                    LocateOptions options) const {
  // The result field is resolved before the search runs.
  int result = fieldIndex(resultField);
  std::int64_t rowid = findRow(fields, values, options);
  // Not found gives a NULL Value, which is the same as a match whose field is NULL.
  if (rowid == 0) return Value();
  auto st = conn_->prepare("SELECT " + quoteIdent(def_->fields[size_t(result)].name) + " FROM " + sqlName_ +
                           " WHERE rowid = ?");
  st.bind(1, rowid);
  return st.step() ? st.column(0) : Value();
}

}  // namespace store
