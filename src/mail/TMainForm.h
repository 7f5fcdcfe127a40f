// "Mail Box": the in-box and out-box, the buttons that send, receive, process
// and back up mails, and the mail server settings. The work itself is done by
// the mail operations; this window shows the tables and calls them.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include "mail/MailOperations.h"
#include "mail/TReceiptColumn.h"
#include "mail/SigningSettings.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/GridPage.h"
#include "ui/ProgressPrompt.h"
#include "ui/StatusBar.h"

namespace data {
class Libraries;
class TdmParceLink;
}  // namespace data

class TMainForm : public QDialog {
  Q_OBJECT
 public:
  TMainForm(data::TdmParceLink& dm, const data::Libraries& libraries, QWidget* parent = nullptr);
  ~TMainForm() override;

  QTabWidget* PageControl1 = nullptr;
  ui::DataSource* InBoxDS = nullptr;
  ui::DataSource* dsOutBox = nullptr;
  ui::DataSource* MailServerDS = nullptr;

  // Page "InBox"
  ui::GridPage* tsInBox = nullptr;
  QPushButton *pbReceiveMailsBtn = nullptr, *pbCheckUnpackBtn = nullptr, *pbInboxBackupBtn = nullptr;
  QPushButton* pdExit = nullptr;
  // Page "OutBox"
  ui::GridPage* tsOutBox = nullptr;
  QPushButton *pbSendMailsBtn = nullptr, *pbOutboxBackupBtn = nullptr, *Button2 = nullptr;
  // Page "Setup"
  QWidget* tsSetup = nullptr;
  QLabel* SMTPLabel = nullptr;  // the default SMTP server
  QLabel* HostName = nullptr;   // the host name
  QListWidget* lbSMTPServers = nullptr;
  QPushButton *bibChangeHostNameBtn = nullptr, *bibSetSMTPServerBtn = nullptr;
  ui::DBNavigator* navMailServer = nullptr;
  ui::DBGrid* dbgMailServer = nullptr;
  // [Setup] KnownSendersOnly: "Process" takes in only mails from clients.
  QCheckBox* cbKnownSendersOnly = nullptr;
  // [Setup] Sign, RequireSigned and ReceiptHours.
  QCheckBox *cbSign = nullptr, *cbRequireSigned = nullptr;
  QSpinBox* seReceiptHours = nullptr;

  // Panels: POP3 caption and server, SMTP caption and server, receipts to
  // look into.
  ui::StatusBar* StatusBar1 = nullptr;
  static constexpr int kReceiptPanel = 4;

  // What System.ini said when the window was last shown (and the Setup
  // buttons changed since).
  const mail::MailSettings& settings() const { return settings_; }
  const mail::TrustSettings& trustSettings() const { return trust_; }
  // Reads the sent mails' receipt states afresh into the out-box grid and
  // the status bar.
  void refreshReceipts();

  void FormShow();
  void FormClose();
  void refreshSmtpServerList(const std::vector<std::string>& hosts);
  void bibChangeHostNameBtnClick();
  void bibSetSMTPServerBtnClick();
  void pdExitClick();
  void Button2Click();
  void pbSendMailsBtnClick();
  void pbReceiveMailsBtnClick();
  void pbCheckUnpackBtnClick();
  void pbInboxBackupBtnClick();
  void pbOutboxBackupBtnClick();

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QWidget* buildSetupPage();
  QLayout* buildTrustFields(QWidget* page);
  // Writes one [Setup] key; on failure the fields show the file again.
  void writeTrustSetting(const std::function<void()>& write);
  // Runs a mail operation with its progress in this window's status bar.
  bool run(const std::function<void()>& operation);
  void showDefaultSmtpServer();
  // The reasons of a failed send or receive, in a box and the status bar.
  void showFailures(const std::vector<std::string>& reasons);

  data::TdmParceLink& dm_;
  const data::Libraries& libraries_;
  mail::MailSettings settings_;
  mail::TrustSettings trust_;
  TReceiptColumn receipts_;
  ui::ProgressPrompt progress_;
  bool closed_ = false;
};
