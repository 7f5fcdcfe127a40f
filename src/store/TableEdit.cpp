// The edit buffer: append/insert/edit, setting fields (with their checks and
// conversions), post, cancel and delete.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "store/Connection.h"
#include "store/Constraints.h"
#include "store/FieldText.h"
#include "store/Names.h"
#include "store/Table.h"
#include "store/TableFile.h"

namespace store {

using namespace fieldtext;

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
  if (details_.empty()) return;
  if (details_.size() == 1) {  // the usual case, without the copy below
    Table* d = details_.front();
    if (d->active()) d->checkBrowseMode();
    return;
  }
  // A copy: posting may link or unlink details.
  for (Table* d : std::vector<Table*>(details_))
    if (d->active()) d->checkBrowseMode();
}

void Table::append() {
  requireActive();
  checkBrowseMode();
  savedPos_ = pos_;
  buffer_.assign(def_->fields.size(), Value());
  if (changed_.size() == def_->fields.size())
    std::fill(changed_.begin(), changed_.end(), false);
  else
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
  for (int i : requiredFields_)
    if (isEmptyValue(buffer_[size_t(i)]))
      throw fieldError(i, "Field '" + def_->fields[size_t(i)].name + "' must have a value");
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
  const bool keyed = keyed_;
  if (keyed) tx.emplace(*conn_);
  if (state_ == State::Insert) {
    // Every field, unset ones as NULL: the table files declare no defaults,
    // and NULL draws the next auto-increment value.
    if (!insertStmt_) insertStmt_ = conn_->prepared(insertSql_);
    Statement st(*conn_, insertStmt_);
    // The edit buffer outlives the statement's use here: no copies of text.
    st.bindAllStatic(buffer_);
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
      for (size_t i = 0; i < vals.size(); ++i) st.bindStatic(int(i) + 1, *vals[i]);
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
  std::fill(changed_.begin(), changed_.end(), false);
  placeRow(rowid, inserted);
  invalidateRows();
}

void Table::remove() {
  requireActive();
  if (state_ == State::Insert) {
    cancel();
    return;
  }
  if (state_ == State::Edit) cancel();
  if (keys_.empty() || pos_ < 0) throw Error(label(), "", "Cannot delete from an empty table");
  completeKeys();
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

Value Table::convertIn(int index, Value v) const {
  const FieldDef& fd = def_->fields[size_t(index)];
  switch (fd.type) {
    case FieldType::Text:
    case FieldType::Memo: {
      if (v.isText()) {
        // Text no longer in bytes than the width has no more characters either.
        if (v.text().empty()) return Value();
        if (fd.type == FieldType::Memo || v.text().size() <= size_t(std::max(fd.width, 0))) return v;
        return Value(cutToWidth(v.text(), fd.width));
      }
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
      std::string s(trimmed(v.toString()));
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
      std::string s(trimmed(v.toString()));
      std::int64_t r = 0;
      auto res = std::from_chars(s.data(), s.data() + s.size(), r);
      if (res.ec != std::errc() || res.ptr != s.data() + s.size())
        throw fieldError(index, "'" + v.toString() + "' is not a valid integer value");
      return Value(r);
    }
  }
  return v;
}

void Table::setValue(int index, Value v) {
  requireEditing("setting a field");
  if (index < 0 || size_t(index) >= buffer_.size()) throw Error(label(), "", "Field index out of range");
  // Here and not in convertIn(): a locate or lookup by number while editing is fine.
  if (state_ == State::Edit && def_->fields[size_t(index)].type == FieldType::AutoInc)
    throw fieldError(index, "Field '" + def_->fields[size_t(index)].name + "' cannot be modified");
  buffer_[size_t(index)] = convertIn(index, std::move(v));
  fieldSet(index);
}

void Table::setValue(std::string_view field, Value v) { setValue(fieldIndex(field), std::move(v)); }

// The typed setters take a short way for what convertIn() would leave as it
// is (text that fits, a finite number, a valid date): code sets many fields
// per row. Everything else, errors included, goes through setValue().
const FieldDef* Table::editableField(int i) const {
  return editing() && i >= 0 && size_t(i) < buffer_.size() ? &def_->fields[size_t(i)] : nullptr;
}

void Table::setString(int i, const std::string& s) {
  const FieldDef* fd = editableField(i);
  if (fd && !s.empty() &&
      (fd->type == FieldType::Memo || (fd->type == FieldType::Text && s.size() <= size_t(std::max(fd->width, 0))))) {
    buffer_[size_t(i)].assignText(s);
    return fieldSet(i);
  }
  setValue(i, Value(s));
}

void Table::setFloat(int i, double d) {
  const FieldDef* fd = editableField(i);
  if (fd && fd->type == FieldType::Float && std::isfinite(d)) {
    buffer_[size_t(i)] = Value(d == 0 ? 0.0 : d);
    return fieldSet(i);
  }
  setValue(i, Value(d));
}

void Table::setInteger(int i, std::int64_t v) { setValue(i, Value(v)); }
void Table::setBool(int i, bool b) { setValue(i, Value(std::int64_t(b))); }

void Table::setDate(int i, std::chrono::year_month_day d) {
  const FieldDef* fd = editableField(i);
  const int year = int(d.year());
  if (fd && fd->type == FieldType::Date && d.ok() && year >= 0 && year <= 9999) {
    buffer_[size_t(i)] = Value(formatDate(d));
    return fieldSet(i);
  }
  setValue(i, Value(formatDate(d)));
}

void Table::clear(int i) { setValue(i, Value()); }

}  // namespace store
