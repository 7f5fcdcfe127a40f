// "Regular Mail Backup ": the registered mails moved to the backup folder,
// on the same pages as the working window, with their backed-up log.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "regmail/TfmMailRegu.h"

class TfmBackupMailRegu : public QDialog {
  Q_OBJECT
 public:
  // Shows the data module's tblBackupMailRegu and tblMRSndBackup, which the
  // menu opens.
  explicit TfmBackupMailRegu(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::DataSource* dsBackupMailRegu;
  ui::DataSource* dsMRSndBackup;
  ui::DBNavigator* dbnBackupMailRegu;
  QPushButton *pdBrowse, *pdExit;
  MailReguPages pages;
  ui::ViewSwitch* views;

  void FormShow();
  void pdBrowseClick();
  void pdExitClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
  bool shown_ = false;
};
