// "Sales Backup" / "Purchase Backup": the documents moved to the backup
// folder, in the trade document window's layout, bound to header and line
// tables of the window's own in the backup folder and to the backed-up log.
// Only looking, moving, correcting and deleting are offered.
#pragma once

#include "store/Table.h"
#include "trade/TfmCQuo.h"

class TfmTranBackup : public TfmCQuo {
  Q_OBJECT
 public:
  TfmTranBackup(data::TdmParceLink& dm, data::Libraries& libraries, QWidget* parent = nullptr);

  // The window's own backup components; the menu points them at the backup
  // folder and the mode's files before showing the window.
  store::Table tblTranBackup{"tblTranBackup"};
  store::Table tblTranSubBackup{"tblTranSubBackup"};

  void FormShow();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
  bool shown_ = false;
};
