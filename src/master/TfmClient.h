// The client window: the client list, or four pages about the current
// client (its contact fields, its terms, its items and its settings file
// names). The window binds controls; the rules live in the data module and
// the master operations.
#pragma once

#include "ui/UnpostedChanges.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>

#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/FieldPanel.h"
#include "ui/ViewSwitch.h"

namespace master {
class AskBeforeDuplicateCode;
}

namespace data {
class TdmParceLink;
}

class TfmClient : public QDialog {
  Q_OBJECT
 public:
  // Expects tblClient and tblIni open (the menu opens them).
  explicit TfmClient(data::TdmParceLink& dm, QWidget* parent = nullptr);
  ~TfmClient() override;

  ui::DataSource *dsClient, *dsIni, *dsCItem, *dsClieItem2;

  ui::DBNavigator* dbnClient;
  QPushButton *pdBrowse, *pdExit;
  ui::DBEdit *dbfCode, *dbfName;  // bold, beside the navigator

  ui::ViewSwitch* views;
  ui::DBGrid* dbgClient;
  QTabWidget* pgClient;
  QWidget *tsBasicInfor, *tsTranTerms, *tsClieItem, *tsIniFile;
  ui::FieldPanel *pnBasicInfor, *pnTranTerms;
  ui::DBGrid* dbgClieItem;
  ui::DBNavigator* dbnClieItem;
  QPushButton *pbAppend, *pbUpdate;
  QLabel* lbIniFile;
  ui::DBGrid* dbgIni;
  ui::DBNavigator* dbnIni;
  // The partner's pinned certificate, below the contact fields.
  QLabel* lbCertificate;
  QPushButton *pbCertImport, *pbCertExport, *pbCertRemove;

  // Asks for a certificate file to read (save false) or to write; empty when
  // cancelled. A file dialog unless replaced (tests answer it).
  std::function<QString(const QString& caption, bool save)> askCertificateFile;

  void FormShow();
  void pdBrowseClick();
  void pdExitClick() { close(); }
  void pgClientChange();
  void pbAppendClick();
  void pbUpdateClick();
  void pbCertImportClick();
  void pbCertExportClick();
  void pbCertRemoveClick();
  // Shows the current client's pinned certificate.
  void showCertificate();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;

 private:
  QWidget* buildTopBar();
  QWidget* buildClieItem();
  QWidget* buildIniFile();
  QWidget* buildCertificate();
  std::string currentCode() const;

  data::TdmParceLink& dm_;
  bool shown_ = false;
  ui::UnpostedChanges* unposted_;
  bool switching_ = false;
  std::unique_ptr<master::AskBeforeDuplicateCode> codeCheck_;
};
