/*
 * A bar of tool buttons that moves and edits the table of a DataSource. Every NavButton gets its
 * button once, in the constructor. setButtons only chooses which ones show and in what order.
 * updateButtons enables them from the table's state and runs again on each stateChanged or
 * recordChanged of the source. A click goes through run: it checks, asks beforeAction, runs act
 * inside runAction, re-enables the buttons and emits afterAction. The saved bookmark is kept here
 * and cleared whenever the data source changes.
 */
#include "ui/DBNavigator.h"

#include <QHBoxLayout>
#include <QStyle>

#include "store/Error.h"
#include "ui/Guard.h"

namespace ui {

namespace {

struct Look {
  QStyle::StandardPixmap icon;  // SP_CustomBase: none, use the text
  const char* text;
  const char* hint;
};

// When a button has no standard icon, the constructor shows it as text only; otherwise it shows
// the icon alone.
Look lookOf(NavButton b) {
  switch (b) {
    case NavButton::First: return {QStyle::SP_MediaSkipBackward, "|<", "First record"};
    case NavButton::PriorPage: return {QStyle::SP_MediaSeekBackward, "<<", "Prior 10 records"};
    case NavButton::Prior: return {QStyle::SP_ArrowLeft, "<", "Prior record"};
    case NavButton::Next: return {QStyle::SP_ArrowRight, ">", "Next record"};
    case NavButton::NextPage: return {QStyle::SP_MediaSeekForward, ">>", "Next 10 records"};
    case NavButton::Last: return {QStyle::SP_MediaSkipForward, ">|", "Last record"};
    case NavButton::Insert: return {QStyle::SP_CustomBase, "+", "Insert record"};
    case NavButton::Delete: return {QStyle::SP_CustomBase, "-", "Delete record"};
    case NavButton::Edit: return {QStyle::SP_CustomBase, "Edit", "Edit record"};
    case NavButton::Post: return {QStyle::SP_DialogApplyButton, "Post", "Post edit"};
    case NavButton::Cancel: return {QStyle::SP_DialogCancelButton, "Cancel", "Cancel edit"};
    case NavButton::Refresh: return {QStyle::SP_BrowserReload, "Refresh", "Refresh data"};
    case NavButton::SaveBookmark: return {QStyle::SP_CustomBase, "Mark", "Save bookmark"};
    case NavButton::RestoreBookmark: return {QStyle::SP_CustomBase, "Go Mark", "Goto bookmark"};
  }
  // Reached only for a value outside the enumerators, since the switch has no default.
  return {QStyle::SP_CustomBase, "?", ""};
}

}  // namespace

// Built once on first use and shared by every navigator.
const std::vector<NavButton>& DBNavigator::allButtons() {
  static const std::vector<NavButton> all = {
      NavButton::First,  NavButton::PriorPage, NavButton::Prior,   NavButton::Next,         NavButton::NextPage,
      NavButton::Last,   NavButton::Insert,    NavButton::Delete,  NavButton::Edit,         NavButton::Post,
      NavButton::Cancel, NavButton::Refresh,   NavButton::SaveBookmark, NavButton::RestoreBookmark};
  return all;
}

const std::vector<NavButton>& DBNavigator::standardButtons() {
  static const std::vector<NavButton> standard = {NavButton::First,  NavButton::Prior, NavButton::Next,
                                                  NavButton::Last,   NavButton::Insert, NavButton::Delete,
                                                  NavButton::Edit,   NavButton::Post,  NavButton::Cancel,
                                                  NavButton::Refresh};
  return standard;
}

DBNavigator::DBNavigator(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  // Every NavButton gets its button here, hidden, so buttons_ has an entry for each and setButtons
  // never creates one.
  for (NavButton b : allButtons()) {
    auto* button = new QToolButton(this);
    Look look = lookOf(b);
    if (look.icon != QStyle::SP_CustomBase) {
      button->setIcon(style()->standardIcon(look.icon, nullptr, this));
    }
    button->setText(look.text);
    button->setToolButtonStyle(look.icon != QStyle::SP_CustomBase ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    button->setToolTip(look.hint);
    button->setAutoRaise(false);
    button->setVisible(false);
    // The button's enum is captured by value, so each click runs its own action.
    connect(button, &QToolButton::clicked, this, [this, b] { run(b); });
    layout->addWidget(button);
    buttons_[b] = button;
  }
  // Buttons inserted later at indexes before this stretch stay packed to the left.
  layout->addStretch(1);
  setButtons(standardButtons());
}

// The delegated constructor first shows the standard set; the given list then replaces it.
DBNavigator::DBNavigator(DataSource* source, std::vector<NavButton> buttons, QWidget* parent) : DBNavigator(parent) {
  setButtons(std::move(buttons));
  setDataSource(source);
}

void DBNavigator::setDataSource(DataSource* source) {
  // The old source's connections go first, or a replaced source would keep driving updateButtons.
  disconnect(stateConnection_);
  disconnect(recordConnection_);
  disconnect(destroyedConnection_);
  source_ = source;
  // A bookmark is only meaningful for the table it came from.
  bookmark_ = {};
  if (source_) {
    stateConnection_ = connect(source_, &DataSource::stateChanged, this, &DBNavigator::updateButtons);
    recordConnection_ = connect(source_, &DataSource::recordChanged, this, &DBNavigator::updateButtons);
    // Clears the pointer when the source dies, so no later call reaches a deleted object.
    destroyedConnection_ = connect(source_, &QObject::destroyed, this, [this] {
      source_ = nullptr;
      updateButtons();
    });
  }
  updateButtons();
}

void DBNavigator::setButtons(std::vector<NavButton> buttons) {
  shown_ = std::move(buttons);
  auto* layout = static_cast<QHBoxLayout*>(this->layout());
  // Everything is hidden first, so a button left out of the list stays hidden.
  for (auto& [b, button] : buttons_) button->setVisible(false);
  // Shown in the order given.
  int at = 0;
  for (NavButton b : shown_) {
    QToolButton* button = buttons_[b];
    layout->removeWidget(button);
    // Moving each chosen button to the next index puts them in list order ahead of the hidden
    // ones.
    layout->insertWidget(at++, button);
    button->setVisible(true);
  }
  updateButtons();
}

void DBNavigator::setHints(const QStringList& hints) {
  // Pairs hints with shown buttons by position: with two shown buttons and three hints, the third
  // hint is ignored; with fewer hints, the remaining tooltips keep their text.
  for (size_t i = 0; i < shown_.size() && i < size_t(hints.size()); ++i) setHint(shown_[i], hints[qsizetype(i)]);
}

void DBNavigator::setHint(NavButton b, const QString& hint) { buttons_[b]->setToolTip(hint); }

// Cannot throw for a real enumerator, since the constructor filled the map with every one.
QToolButton* DBNavigator::button(NavButton b) const { return buttons_.at(b); }

// The navigator's own prompt wins, then the source's; null when neither exists.
data::Prompt* DBNavigator::prompt() const {
  if (prompt_) return prompt_;
  return source_ ? source_->prompt() : nullptr;
}

namespace {

// The actions that setReadOnly blocks; Delete is not among them.
bool writes(NavButton b) {
  return b == NavButton::Insert || b == NavButton::Edit || b == NavButton::Post || b == NavButton::Cancel;
}

}  // namespace

void DBNavigator::setReadOnly(bool on) {
  readOnly_ = on;
  updateButtons();
}

void DBNavigator::updateButtons() {
  // With no source, no table or a closed table, every flag below reads as inactive and empty, at
  // both ends.
  store::Table* t = source_ ? source_->table() : nullptr;
  bool active = t && t->active();
  bool editing = active && source_->editing();
  // An insert into an empty table is not empty, so Delete and SaveBookmark stay enabled while that
  // new row is edited.
  bool empty = !active || (t->isEmpty() && !editing);
  bool bof = !active || t->bof(), eof = !active || t->eof();
  auto set = [this](NavButton b, bool on) { buttons_[b]->setEnabled(on); };
  set(NavButton::First, active && !bof);
  set(NavButton::PriorPage, active && !bof);
  set(NavButton::Prior, active && !bof);
  set(NavButton::Next, active && !eof);
  set(NavButton::NextPage, active && !eof);
  set(NavButton::Last, active && !eof);
  set(NavButton::Insert, active);
  set(NavButton::Delete, active && !empty);
  set(NavButton::Edit, active && !editing && !empty);
  set(NavButton::Post, editing);
  set(NavButton::Cancel, editing);
  set(NavButton::Refresh, active);
  set(NavButton::SaveBookmark, active && !empty);
  set(NavButton::RestoreBookmark, active && bookmark_.valid());
  // Applied after the state rules, so read-only always wins over them.
  if (readOnly_)
    for (NavButton b : {NavButton::Insert, NavButton::Edit, NavButton::Post, NavButton::Cancel}) set(b, false);
}

// Skips the visibility and enabled checks, but not the table and read-only checks in run.
void DBNavigator::click(NavButton b) { run(b); }

void DBNavigator::run(NavButton b) {
  store::Table* t = source_ ? source_->table() : nullptr;
  // A click with no table, or a write while read-only, is dropped before beforeAction is emitted.
  if (!t || (readOnly_ && writes(b))) return;
  bool cancel = false;
  emit beforeAction(b, &cancel);
  if (cancel) return;
  bool done = runAction(this, prompt(), [&] { act(*t, b); });
  // Runs even when the action failed, since the table may have changed state partway.
  updateButtons();
  if (done) emit afterAction(b);
}

void DBNavigator::act(store::Table& t, NavButton b) {
  switch (b) {
    case NavButton::First: t.first(); break;
    // A page is ten rows, matching the ±10 in the button hints.
    case NavButton::PriorPage: t.moveBy(-10); break;
    case NavButton::Prior: t.prior(); break;
    case NavButton::Next: t.next(); break;
    case NavButton::NextPage: t.moveBy(10); break;
    case NavButton::Last: t.last(); break;
    case NavButton::Insert: t.insert(); break;
    case NavButton::Delete:
      // Throwing store::Abort on "No" leaves the action before remove() is called.
      if (confirmDelete_ && !askYesNo(this, prompt(), "Delete record?")) throw store::Abort();
      t.remove();
      break;
    case NavButton::Edit: t.edit(); break;
    case NavButton::Post: t.post(); break;
    case NavButton::Cancel: t.cancel(); break;
    case NavButton::Refresh: t.refresh(); break;
    // Kept in the navigator, so RestoreBookmark enables only once something was saved.
    case NavButton::SaveBookmark: bookmark_ = t.bookmark(); break;
    case NavButton::RestoreBookmark: t.gotoBookmark(bookmark_); break;
  }
}

}  // namespace ui
