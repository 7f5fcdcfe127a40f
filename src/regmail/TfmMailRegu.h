// "Regular Mail": the registered mails, one at a time on four pages or all
// of them in a browse list, with the buttons that make, copy, send and back
// up an entry. The window binds controls and calls the regmail operations.
#pragma once

#include "ui/UnpostedChanges.h"

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DBMemo.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/FieldPanel.h"
#include "ui/ViewSwitch.h"

namespace data {
class TdmParceLink;
}

// The four pages of an entry, its log grid and the browse list, shared by the
// working window and the backup window.
struct MailReguPages {
  QTabWidget* tabs = nullptr;
  QWidget *tsI_Info = nullptr, *tsU_Info = nullptr, *tsBasic = nullptr, *tsFlag = nullptr;
  ui::FieldPanel *pnI_Info = nullptr, *pnU_Info = nullptr, *pnBasic = nullptr, *pnFlag = nullptr;
  ui::DBEdit* dbfI_No = nullptr;
  ui::DBMemo* dbmI_Attach = nullptr;
  ui::DBGrid* logGrid = nullptr;
  ui::DBNavigator* logNavigator = nullptr;
  ui::DBGrid* browse = nullptr;

  // `entry` shows the registered mails, `log` their send/receive log.
  static MailReguPages build(ui::DataSource* entry, ui::DataSource* log);
  // "Browse"/"Detail": the first page comes forward and the view switches.
  void browseClick(ui::ViewSwitch* views) const;
  // A stored number cannot be typed over: the edit locks while it shows one.
  void lockNumber() const;
  // Lays `window` out: `top` (the button row) above the list and the pages,
  // which `browse` switches between. Returns the switch, showing the pages.
  ui::ViewSwitch* place(QDialog* window, QWidget* top, QPushButton* browse) const;
};

class TfmMailRegu : public QDialog {
  Q_OBJECT
 public:
  explicit TfmMailRegu(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::DataSource* dsMailRegu;
  ui::DataSource* dsSndMailRegu;
  QWidget* pnTop;
  QPushButton *pdNew, *pdCopy, *pdUpdateClient, *pdSendmail, *pdBrowse, *pdPrint, *pdExit, *pdBackup;
  ui::DBNavigator* dbnMailRegu;
  MailReguPages pages;
  ui::ViewSwitch* views;
  ui::DBGrid* dbgMailRegu;  // the browse list
  ui::DBEdit* dbfI_No;
  ui::DBMemo* dbmI_Attach;

  void FormShow();
  void FormCloseQuery();
  void pdBrowseClick();
  void dbfI_NoChange();
  void dbmI_AttachClick();
  void pdNewClick();
  void pdCopyClick();
  void pdUpdateClientClick();
  void pdSendmailClick();
  void pdBackupClick();
  void pdPrintClick();
  void pdExitClick();

  // After the Append dialog made an entry: show it on the pages.
  void showNewEntry();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  data::TdmParceLink& dm_;
  bool shown_ = false;
  bool closed_ = false;
  ui::UnpostedChanges* unposted_;
};
