// What every editing window does before it closes (Exit, the title bar's
// close, Escape): a record edited but not posted is not dropped in silence.
// The window asks to save, discard or stay; Escape in a control whose typed
// text is not in the record yet first gives the control the record's value
// back, and only a second Escape goes on to close the window.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <vector>

#include "data/Prompt.h"
#include "ui/DataSource.h"

namespace ui {

inline constexpr const char* kSaveUnposted =
    "The changes are not saved yet.\nYes saves them, No discards them, Cancel stays in the window.";

class UnpostedChanges : public QObject {
  Q_OBJECT
 public:
  // `sources` are the window's editable data sources, detail sources after
  // their masters; questions go through `prompt`.
  UnpostedChanges(QDialog* window, std::vector<DataSource*> sources, data::Prompt* prompt);

  // Called first by the window's done(): true when the window may close,
  // every source then browsing (posted or cancelled as the user chose).
  // A post that fails is shown and keeps the window open.
  bool mayClose();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool restoreFocusedField();

  QDialog* window_;
  std::vector<QPointer<DataSource>> sources_;
  data::Prompt* prompt_;
};

}  // namespace ui
