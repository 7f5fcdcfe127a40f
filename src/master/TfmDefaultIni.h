// The default pack/unpack settings rows (XTblini.DAT), edited in one grid.
#pragma once

#include "ui/UnpostedChanges.h"

#include <QDialog>
#include <QPushButton>

#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"

namespace data {
class TdmParceLink;
}

// Unlike the client and item windows, this one opens its table itself, on its first show, and
// closes it once done lets it close.
class TfmDefaultIni : public QDialog {
  Q_OBJECT
 public:
  explicit TfmDefaultIni(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::DataSource* dsTmpIni;
  ui::DBNavigator* dbnTmpIni;
  QPushButton* pdExit;
  ui::DBGrid* dbgTmpIni;

  void FormShow();
  void pdExitClick() { close(); }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

 private:
  data::TdmParceLink& dm_;
  // Set by the first showEvent so that FormShow runs once.
  bool shown_ = false;
  ui::UnpostedChanges* unposted_;
};
