#include "ui/UnpostedChanges.h"

#include <QApplication>
#include <QKeyEvent>

#include "store/Error.h"
#include "ui/DBGrid.h"
#include "ui/FieldLink.h"
#include "ui/Guard.h"

namespace ui {

UnpostedChanges::UnpostedChanges(QDialog* window, std::vector<DataSource*> sources, data::Prompt* prompt)
    : QObject(window), window_(window), prompt_(prompt) {
  for (DataSource* s : sources) sources_.emplace_back(s);
  window->installEventFilter(this);
}

bool UnpostedChanges::eventFilter(QObject* watched, QEvent* event) {
  // Escape reaches the window only when the focused control did not use it
  // (an open grid cell takes it back itself).
  if (watched == window_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && restoreFocusedField())
    return true;
  return QObject::eventFilter(watched, event);
}

bool UnpostedChanges::restoreFocusedField() {
  for (QWidget* w = window_->focusWidget(); w && w != window_; w = w->parentWidget())
    if (auto* link = w->findChild<FieldLink*>(QString(), Qt::FindDirectChildrenOnly); link && link->pending()) {
      link->refresh();
      return true;
    }
  return false;
}

bool UnpostedChanges::mayClose() {
  for (DBGrid* grid : window_->findChildren<DBGrid*>()) grid->commitOpenEditor();
  std::vector<DataSource*> changed;
  for (const auto& s : sources_) {
    if (!s || !s->editing()) continue;
    bool modified = true;
    try {
      s->flushWriters();
      modified = s->table()->modified();
    } catch (const std::exception&) {
      // Input the record refuses is still input: ask, and a save shows why.
    }
    if (modified)
      changed.push_back(s);
    else
      // Entered edit (or an empty new row) with nothing typed: nothing to lose.
      runAction(window_, prompt_, [&] { s->table()->cancel(); });
  }
  if (changed.empty()) return true;
  switch (prompt_->ask(data::MsgKind::Confirmation, kSaveUnposted, data::Buttons::YesNoCancel)) {
    case data::Answer::Yes:
      for (DataSource* s : changed)
        if (s->editing() && !runAction(window_, prompt_, [s] { s->table()->post(); })) return false;
      return true;
    case data::Answer::No:
      // Details first: cancelling a master may re-read them.
      for (auto it = changed.rbegin(); it != changed.rend(); ++it)
        if ((*it)->editing()) runAction(window_, prompt_, [s = *it] { s->table()->cancel(); });
      return true;
    default: return false;
  }
}

}  // namespace ui
