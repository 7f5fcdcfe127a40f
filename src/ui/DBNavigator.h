// A bar of record buttons over a DataSource. Which buttons show, their hints
// and a delete confirmation are set by the window; buttons are enabled by the
// table's state; every action runs guarded, so an engine error is shown
// through the prompt. beforeAction lets a window check or stop an action.
#pragma once

#include <QToolButton>
#include <QWidget>
#include <map>
#include <vector>

#include "data/Prompt.h"
#include "store/Table.h"
#include "ui/DataSource.h"

namespace ui {

enum class NavButton {
  First,
  PriorPage,  // ten rows back
  Prior,
  Next,
  NextPage,  // ten rows on
  Last,
  Insert,
  Delete,
  Edit,
  Post,
  Cancel,
  Refresh,
  SaveBookmark,
  RestoreBookmark,
};

class DBNavigator : public QWidget {
  Q_OBJECT
 public:
  static const std::vector<NavButton>& allButtons();
  // first, prior, next, last, insert, delete, edit, post, cancel, refresh
  static const std::vector<NavButton>& standardButtons();

  explicit DBNavigator(QWidget* parent = nullptr);
  DBNavigator(DataSource* source, std::vector<NavButton> buttons, QWidget* parent = nullptr);
  void setDataSource(DataSource* source);
  DataSource* dataSource() const { return source_; }
  // The buttons shown, in this order.
  void setButtons(std::vector<NavButton> buttons);
  const std::vector<NavButton>& buttons() const { return shown_; }
  // Hints of the shown buttons, in their order (extra entries are ignored).
  void setHints(const QStringList& hints);
  void setHint(NavButton button, const QString& hint);
  // Asks "Delete record?" (Yes/No) before a delete.
  void setConfirmDelete(bool on) { confirmDelete_ = on; }
  bool confirmDelete() const { return confirmDelete_; }
  // For a list that is only read: insert, edit, post and cancel stay
  // disabled and do nothing even when clicked; delete still works.
  void setReadOnly(bool on);
  bool readOnly() const { return readOnly_; }
  // Messages and questions; without one, the data source's, else boxes.
  void setPrompt(data::Prompt* prompt) { prompt_ = prompt; }

  QToolButton* button(NavButton button) const;
  // Runs a button's action as a click does (even when it is hidden).
  void click(NavButton button);
  // Enables the buttons for the table's state now.
  void updateButtons();

 signals:
  // Before a button's action; a handler sets *cancel to stop it.
  void beforeAction(ui::NavButton button, bool* cancel);
  // After the action succeeded.
  void afterAction(ui::NavButton button);

 private:
  void run(NavButton button);
  void act(store::Table& table, NavButton button);
  data::Prompt* prompt() const;

  DataSource* source_ = nullptr;
  std::vector<NavButton> shown_;
  std::map<NavButton, QToolButton*> buttons_;
  bool confirmDelete_ = false;
  bool readOnly_ = false;
  data::Prompt* prompt_ = nullptr;
  store::Bookmark bookmark_;
  QMetaObject::Connection stateConnection_, recordConnection_, destroyedConnection_;
};

}  // namespace ui

Q_DECLARE_METATYPE(ui::NavButton)
