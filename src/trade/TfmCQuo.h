// The trade document window: sales or purchase documents, whichever files the
// main menu put tblTrans and tblTransSub on. A browse list of the documents,
// or six pages about the current one with its lines and its send log. The
// window only binds controls and calls the trade operations; the record
// rules of the data module do the rest.
#pragma once

#include "ui/UnpostedChanges.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include <utility>
#include <vector>

#include "ui/DBCodeCombo.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DBMemo.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/FieldPanel.h"
#include "ui/ViewSwitch.h"

namespace data {
class Libraries;
class TdmParceLink;
}  // namespace data

class TfmCQuo : public QDialog {
  Q_OBJECT
 public:
  // Expects tblTrans and tblTransSub open on the files of one mode. The
  // libraries turn a document into its mail attachment.
  TfmCQuo(data::TdmParceLink& dm, data::Libraries& libraries, QWidget* parent = nullptr);
  ~TfmCQuo() override;

  // Data sources of the header, its lines and its log.
  ui::DataSource* dsCQuo;
  ui::DataSource* dsCQosub;
  ui::DataSource* dsLSndRec;

  // Top bar.
  QWidget* pnTop;
  ui::DBNavigator* dbnCQuo;
  QPushButton *pdBrowse, *pdNew, *pdCopy, *pdUpdateClient, *pdSendmail, *pdConvert, *pdBackup, *pdPrint, *pdExit;

  // Views and pages.
  ui::ViewSwitch* views;
  ui::DBGrid* dbgCQuo;  // the browse list
  QTabWidget* pgTrans;
  QWidget *tsI_Tran, *tsU_Tran, *tsTranTerms, *tsBasicInfor, *tsStatusInfor, *tsFlagInfor;
  ui::FieldPanel *pnI_Tran, *pnU_Tran, *pnTranTerms, *pnBasicInfor, *pnStatus, *pnFlag;
  ui::DBEdit* dbfCode;  // the bold I_CODE and I_NAME beside the tabs
  ui::DBEdit* dbfName;
  ui::DBEdit* dbfI_No;    // the I_No edit of "I_Tran"
  ui::DBEdit* dbfI_Code;  // the I_Code edit of "Basic Infor"
  ui::DBGrid* dbgI_Quosub;  // lines on "I_Tran"
  ui::DBGrid* dbgU_Quosub;  // lines on "U_Tran"
  ui::DBGrid* dbgStatus;    // lines on "Status Infor"
  ui::DBGrid* dbgLSndRec;   // log on "Flag Infor"
  ui::DBNavigator* dbnLSndRec;

  // Line bar.
  ui::DBNavigator* dbnCQosub;
  QPushButton *pdClieItemAdd, *pdItemAdd, *pdCOPYfmTPL, *pdSAVEtoTPL, *pdGetUPrQty, *pdReCalAmt;

  void FormShow();
  void FormClose();
  void pgTransChange();
  void dbfI_NoChange();
  void pdBrowseClick();
  void pdNewClick();
  void pdCopyClick();
  void pdUpdateClientClick();
  void pdSendmailClick();
  void pdConvertClick();
  void pdBackupClick();
  void pdPrintClick();
  void pdExitClick();
  void pdClieItemAddClick();
  void pdItemAddClick();
  void pdCOPYfmTPLClick();
  void pdSAVEtoTPLClick();
  void pdGetUPrQtyClick();
  void pdReCalAmtClick();

  // After the Append dialog made a document: show it in the detail view.
  void showNewDocument();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* buildTopBar();
  QWidget* buildDetail();
  QWidget* buildI_Tran();
  QWidget* buildU_Tran();
  // The mode's category names with the digits they store.
  std::vector<std::pair<QString, QString>> categoryCodes() const;
  QWidget* buildTranTerms();
  QWidget* buildBasicInfor();
  QWidget* buildStatusInfor();
  QWidget* buildFlagInfor();
  QWidget* buildLineBar();
  void setFormats();
  // The line buttons' test on the document number (says why when it fails).
  bool documentNumbered();
  // Tells what a button would open once that window exists.

  data::TdmParceLink& dm_;
  data::Libraries& libraries_;
  bool shown_ = false;
  bool closed_ = false;
  ui::UnpostedChanges* unposted_;
};
