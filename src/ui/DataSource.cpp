/*
 * Bridges one store::Table to Qt controls. A listener on the table feeds onChange, which turns
 * each store::Change into the matching signals. lastState_ keeps the state seen at the previous
 * change, so state transitions can be recognised. The source also keeps per-field display formats
 * and text functions, keyed by upper-case name. It holds the controls' pending writers, which run
 * inside a post when the table reports Posting.
 */
#include "ui/DataSource.h"

#include "data/Prompt.h"
#include "store/Error.h"
#include "ui/DisplayFormat.h"

namespace ui {

namespace {

// Only ASCII letters are folded, so names with other letters match only in their exact case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::DataSource(store::Table* table, QObject* parent) : QObject(parent) { setTable(table); }

DataSource::~DataSource() { detach(); }

void DataSource::setTable(store::Table* table) {
  // Setting the same table again emits nothing.
  if (table == table_) return;
  // Removes the listener from the old table before the pointer is replaced.
  detach();
  table_ = table;
  attach();
  emit tableChanged();
  emit stateChanged();
  emit recordChanged();
}

void DataSource::attach() {
  if (!table_) return;
  // Seeded with the current state, so the first change compares against the real state and not
  // Inactive.
  lastState_ = table_->state();
  listener_ = table_->addListener([this](store::Table&, store::Change c) { onChange(c); });
}

void DataSource::detach() {
  if (table_) table_->removeListener(listener_);
  table_ = nullptr;
  listener_ = 0;
  lastState_ = store::State::Inactive;
}

bool DataSource::editing() const {
  auto s = state();
  return s == store::State::Edit || s == store::State::Insert;
}

void DataSource::onChange(store::Change change) {
  using store::Change;
  // Read before the switch, so each case can compare the state before and after this change.
  store::State was = lastState_;
  store::State now = table_->state();
  lastState_ = now;
  switch (change) {
    case Change::Destroyed:
      // The table is gone, so its listener is forgotten without calling removeListener on it.
      table_ = nullptr;
      listener_ = 0;
      lastState_ = store::State::Inactive;
      emit tableChanged();
      emit stateChanged();
      emit recordChanged();
      return;
    case Change::Opened:
      emit opened();
      emit stateChanged();
      emit recordChanged();
      return;
    case Change::Closed:
      emit closed();
      emit stateChanged();
      emit recordChanged();
      return;
    case Change::Scrolled:
      emit scrolled();
      emit recordChanged();
      return;
    case Change::DataChanged:
      emit dataChanged();
      // Re-reading rows changes the state only sometimes, so stateChanged goes out only when it
      // moved.
      if (was != now) emit stateChanged();
      emit recordChanged();
      return;
    case Change::Posted:
      emit posted();
      emit stateChanged();
      emit recordChanged();
      return;
    case Change::Deleted:
      emit deleted();
      if (was != now) emit stateChanged();
      emit recordChanged();
      return;
    case Change::StateChanged: {
      // A return from edit or insert to browse, reported as a plain state change, is treated as a
      // cancel.
      bool wasEditing = was == store::State::Edit || was == store::State::Insert;
      if (wasEditing && now == store::State::Browse) emit cancelled();
      emit stateChanged();
      // Entering edit shows the same record; an insert or a cancel shows another.
      if (now != store::State::Edit) emit recordChanged();
      return;
    }
    case Change::FieldChanged:
      emit fieldChanged();
      return;
    case Change::Posting:
      // Runs inside Table::post(): an invalid input throws from here and the
      // post fails with the row still in edit.
      flushWriters();
      emit posting();
      return;
  }
}

void DataSource::flushWriters() {
  // Iterates a copy, since a flush may add or remove writers; the count check skips an owner
  // removed during the loop.
  auto copy = writers_;
  for (auto& [owner, flush] : copy)
    if (writers_.count(owner)) flush();
}

void DataSource::addWriter(QObject* owner, std::function<void()> flush) {
  // Connects destroyed only on the first add, so replacing a flush does not stack connections.
  if (!writers_.count(owner))
    connect(owner, &QObject::destroyed, this, [this, owner] { writers_.erase(owner); });
  writers_[owner] = std::move(flush);
}

void DataSource::removeWriter(QObject* owner) { writers_.erase(owner); }

bool DataSource::beginEdit() {
  if (!active()) return false;
  // An edit already in progress counts even when autoEdit is off.
  if (editing()) return true;
  if (!autoEdit_) return false;
  try {
    table_->edit();
  } catch (const store::Abort&) {
    return false;
  } catch (const std::exception& e) {
    if (prompt_) prompt_->message(data::MsgKind::Error, e.what());
    return false;
  }
  // Rechecked, since edit() may return without the table entering edit.
  return editing();
}

void DataSource::setDisplayFormat(const std::string& field, const std::string& pattern) {
  formats_[upper(field)] = pattern;
  // Emitted so that bound controls re-read and show the new format.
  emit recordChanged();
}

std::string DataSource::displayFormat(const std::string& field) const {
  auto it = formats_.find(upper(field));
  return it == formats_.end() ? std::string() : it->second;
}

void DataSource::setDisplayText(const std::string& field, TextFunction text) {
  texts_[upper(field)] = std::move(text);
  emit recordChanged();
}

const DataSource::TextFunction* DataSource::displayText(const std::string& field) const {
  auto it = texts_.find(upper(field));
  return it == texts_.end() ? nullptr : &it->second;
}

QString DataSource::presentText(const std::string& field, const store::Value& value) const {
  // A text function takes precedence over any number pattern for the same field.
  if (auto* text = displayText(field)) return (*text)(value);
  // A closed table or an unknown field is presented as Text.
  const store::FieldDef* def = active() ? table_->def().field(field) : nullptr;
  return ui::presentValue(value, def ? def->type : store::FieldType::Text, displayFormat(field));
}

}  // namespace ui
