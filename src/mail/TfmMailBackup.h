// "MailBox Backup": the finished mails moved out of the in-box and out-box,
// one page each, to look at and delete.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include "mail/TReceiptColumn.h"
#include "ui/DataSource.h"
#include "ui/GridPage.h"

namespace data {
class TdmParceLink;
}

class TfmMailBackup : public QDialog {
  Q_OBJECT
 public:
  explicit TfmMailBackup(data::TdmParceLink& dm, QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  ui::DataSource* dsInBoxBackup = nullptr;
  ui::DataSource* dsoutBoxBackup = nullptr;
  ui::GridPage* tsInBox = nullptr;
  ui::GridPage* tsOutBox = nullptr;
  QPushButton* pdExit = nullptr;  // page "InBox"
  QPushButton* Exit = nullptr;    // page "OutBox"

  void FormShow();
  void pdExitClick();
  void ExitClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
  TReceiptColumn receipts_;
};
