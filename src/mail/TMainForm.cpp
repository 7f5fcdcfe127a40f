#include "mail/TMainForm.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "data/TdmParceLink.h"
#include "mail/CertificateOffers.h"
#include "ui/DBEdit.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

namespace {

using ui::GridColumn;
using ui::NavButton;

// The fields under the in-box and out-box grids, in the same places.
void addMailFields(ui::FieldPanel* f, const std::string& attachField) {
  f->addEdit("Title", "Title", 2);
  for (const char* name : {"I_No", "I_Code", "U_No", "U_Code", "FmAddr", "MailFrom", "ToAddr", "MailTo"})
    f->addEdit(name, name);
  f->addMemo("Lines", "Lines");
  f->addMemo("Attach", attachField);
}

// The columns both boxes share after their date and time.
std::vector<GridColumn> mailColumns(const char* date, const char* time) {
  return {{date, date, 8},          {time, time, 8},          {"Type", "Appl Type", 8}, {"Table", "Table", 12},
          {"Mail", "Mail", 8},      {"I_Code", "I_Code", 12}, {"CateName", "CateName", 8},
          {"MailTo", "MailTo", 20}, {"Reply", "Reply", 8},    {"SendFlag", "SendFlag", 1},
          {"MailNote", "MailNote", 24}, {"UserCode", "UserCode", 8}};
}

// While an operation runs, the data module's prompt is the window's own, so
// its progress shows here; messages still go where they always go.
class PromptScope {
 public:
  PromptScope(data::TdmParceLink& dm, data::Prompt& prompt) : dm_(dm), old_(dm.prompt()) { dm_.setPrompt(prompt); }
  ~PromptScope() { dm_.setPrompt(old_); }

 private:
  data::TdmParceLink& dm_;
  data::Prompt& old_;
};

}  // namespace

TMainForm::TMainForm(data::TdmParceLink& dm, const data::Libraries& libraries, QWidget* parent)
    : QDialog(parent), dm_(dm), libraries_(libraries), receipts_(dm), progress_(dm.prompt(), nullptr) {
  setObjectName("MainForm");
  setWindowTitle("Mail Box");

  InBoxDS = new ui::DataSource(&dm_.InBox, this);
  InBoxDS->setObjectName("InBoxDS");
  dsOutBox = new ui::DataSource(&dm_.OutBox, this);
  dsOutBox->setObjectName("dsOutBox");
  MailServerDS = new ui::DataSource(&dm_.MailServer, this);
  MailServerDS->setObjectName("MailServerDS");
  for (auto* ds : {InBoxDS, dsOutBox, MailServerDS}) ds->setPrompt(&dm_.prompt());

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");

  // Page "InBox": only the addresses a user may need to correct are editable.
  tsInBox = new ui::GridPage(InBoxDS, ui::DBNavigator::allButtons(), 2);
  tsInBox->setObjectName("tsInBox");
  tsInBox->navigator()->setConfirmDelete(true);
  pbReceiveMailsBtn = tsInBox->addButton("Receive Mails", "Receive Mails from POP3 Server");
  pbReceiveMailsBtn->setObjectName("pbReceiveMailsBtn");
  pbCheckUnpackBtn = tsInBox->addButton("Process", "Process the Mails and Unpack");
  pbCheckUnpackBtn->setObjectName("pbCheckUnpackBtn");
  pbInboxBackupBtn = tsInBox->addButton("Backup", "Copy to Backup and Delete");
  pbInboxBackupBtn->setObjectName("pbInboxBackupBtn");
  pdExit = tsInBox->addButton("Exit");
  pdExit->setObjectName("pdExit");
  tsInBox->grid()->setObjectName("dbgInBox");
  tsInBox->grid()->setReadOnly(true);
  tsInBox->grid()->setColumns(mailColumns("InDate", "InTime"));
  tsInBox->fields()->setReadOnly(true);
  addMailFields(tsInBox->fields(), "Attachment");
  // After every field is placed: placing one re-applies the panel's choice.
  for (const char* caption : {"FmAddr", "MailTo"})
    static_cast<ui::DBEdit*>(tsInBox->fields()->control(caption))->setReadOnly(false);
  PageControl1->addTab(tsInBox, "InBox");

  // Page "OutBox": rows are written by the windows that send; here they are read.
  tsOutBox = new ui::GridPage(dsOutBox, ui::DBNavigator::allButtons(), 2);
  tsOutBox->setObjectName("tsOutBox");
  tsOutBox->navigator()->setConfirmDelete(true);
  // An empty row posted here would fail every later send.
  tsOutBox->navigator()->setReadOnly(true);
  dsOutBox->setAutoEdit(false);
  pbSendMailsBtn = tsOutBox->addButton("Send Mails", "Send Out the Mails");
  pbSendMailsBtn->setObjectName("pbSendMailsBtn");
  pbOutboxBackupBtn = tsOutBox->addButton("Backup", "Copy to Backup and Delete");
  pbOutboxBackupBtn->setObjectName("pbOutboxBackupBtn");
  Button2 = tsOutBox->addButton("Exit");
  Button2->setObjectName("Button2");
  tsOutBox->grid()->setObjectName("dbgOutBox");
  tsOutBox->grid()->setReadOnly(true);
  receipts_.addTo(tsOutBox->grid(), mailColumns("OutDate", "OutTime"));
  tsOutBox->fields()->setReadOnly(true);
  addMailFields(tsOutBox->fields(), "Attach");
  PageControl1->addTab(tsOutBox, "OutBox");

  tsSetup = buildSetupPage();
  PageControl1->addTab(tsSetup, "Setup");

  StatusBar1 = new ui::StatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setPanels({12, 20, 12, 20, 34});
  StatusBar1->setPanelText(0, "POP3 Server");
  StatusBar1->setPanelText(2, "SMTP Server");
  StatusBar1->setProgress(0, 1);  // the progress panel is always there, empty until "Process"
  StatusBar1->progressBar()->setTextVisible(false);
  progress_.setProgressBar(StatusBar1->progressBar());

  connect(pbReceiveMailsBtn, &QPushButton::clicked, this, [this] { pbReceiveMailsBtnClick(); });
  connect(pbCheckUnpackBtn, &QPushButton::clicked, this, [this] { pbCheckUnpackBtnClick(); });
  connect(pbInboxBackupBtn, &QPushButton::clicked, this, [this] { pbInboxBackupBtnClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });
  connect(pbSendMailsBtn, &QPushButton::clicked, this, [this] { pbSendMailsBtnClick(); });
  connect(pbOutboxBackupBtn, &QPushButton::clicked, this, [this] { pbOutboxBackupBtnClick(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(bibChangeHostNameBtn, &QPushButton::clicked, this, [this] { bibChangeHostNameBtnClick(); });
  connect(bibSetSMTPServerBtn, &QPushButton::clicked, this, [this] { bibSetSMTPServerBtnClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(StatusBar1);
  // As wide as the widest grid needs, so that every column shows, but never
  // wider than the screen: there the grids scroll rather than the window's
  // buttons going out of reach.
  resize(std::min(sizeHint().width(), screen()->availableGeometry().width()), fontMetrics().height() * 38);

  // The data module tells the window when a mail server row was posted or
  // deleted, by whichever control.
  dm_.onSmtpServersChanged = [this](const std::vector<std::string>& hosts) { refreshSmtpServerList(hosts); };
}

TMainForm::~TMainForm() { dm_.onSmtpServersChanged = nullptr; }

QWidget* TMainForm::buildSetupPage() {
  auto* page = new QWidget;
  page->setObjectName("tsSetup");

  auto* smtp = new QGroupBox("SMTP Server", page);
  SMTPLabel = new QLabel("SMTPLabel", smtp);
  SMTPLabel->setObjectName("SMTPLabel");
  HostName = new QLabel("HostName", smtp);
  HostName->setObjectName("HostName");
  for (auto* value : {SMTPLabel, HostName}) {
    value->setFrameShape(QFrame::Panel);
    value->setFrameShadow(QFrame::Sunken);
    value->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  }
  lbSMTPServers = new QListWidget(smtp);
  lbSMTPServers->setObjectName("lbSMTPServers");
  lbSMTPServers->setMinimumWidth(fontMetrics().averageCharWidth() * 24);
  lbSMTPServers->setMaximumHeight(fontMetrics().height() * 7);
  // Enter in the mail server grid below must not press them (pushButton).
  bibChangeHostNameBtn = ui::pushButton(smtp, "bibChangeHostNameBtn", "Change Host Name");
  bibSetSMTPServerBtn = ui::pushButton(smtp, "bibSetSMTPServerBtn", "Set Default Server");

  auto* grid = new QGridLayout(smtp);
  grid->addWidget(new QLabel("Default Server：", smtp), 0, 0);
  grid->addWidget(SMTPLabel, 1, 0);
  grid->addWidget(new QLabel("Host Name：", smtp), 2, 0);
  grid->addWidget(HostName, 3, 0);
  grid->addWidget(lbSMTPServers, 0, 1, 5, 1);
  grid->addWidget(bibSetSMTPServerBtn, 0, 2);
  grid->addWidget(bibChangeHostNameBtn, 1, 2);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(3, 1);

  auto* servers = new QGroupBox("Mail Server", page);
  navMailServer = new ui::DBNavigator(MailServerDS, ui::DBNavigator::standardButtons(), servers);
  navMailServer->setObjectName("navMailServer");
  navMailServer->setConfirmDelete(true);
  dbgMailServer = new ui::DBGrid(servers);
  dbgMailServer->setObjectName("dbgMailServer");
  dbgMailServer->setColumns({GridColumn::check("Use", "Use", 5), {"Host", "Host", 36}, {"Account", "Account", 30},
                             GridColumn::masked("Password", "Password", 14), GridColumn::check("IsSmtp", "IsSMTP", 5),
                             GridColumn::check("IsPop3", "IsPOP3", 5)});
  dbgMailServer->setDataSource(MailServerDS);
  auto* column = new QVBoxLayout(servers);
  column->addWidget(navMailServer);
  column->addWidget(dbgMailServer, 1);

  cbKnownSendersOnly = new QCheckBox("Process mails from known senders only (a client's e-mail address)", page);
  cbKnownSendersOnly->setObjectName("cbKnownSendersOnly");
  connect(cbKnownSendersOnly, &QCheckBox::clicked, this, [this](bool on) {
    ui::guarded(dm_.prompt(), [&] {
      mail::writeKnownSendersOnly(dm_.ProgramFolder, on);
      settings_.knownSendersOnly = on;
    });
  });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(smtp);
  layout->addWidget(servers, 1);
  layout->addWidget(cbKnownSendersOnly);
  layout->addLayout(buildTrustFields(page));
  return page;
}

QLayout* TMainForm::buildTrustFields(QWidget* page) {
  cbSign = new QCheckBox("Sign mails to clients without a pinned certificate", page);
  cbSign->setObjectName("cbSign");
  cbRequireSigned = new QCheckBox("Process only mails signed by the client's pinned certificate", page);
  cbRequireSigned->setObjectName("cbRequireSigned");
  seReceiptHours = new QSpinBox(page);
  seReceiptHours->setObjectName("seReceiptHours");
  seReceiptHours->setRange(1, mail::TrustSettings::kMaxReceiptHours);
  seReceiptHours->setSuffix(" hours");
  // Written when the user leaves the field, not at every digit typed.
  seReceiptHours->setKeyboardTracking(false);
  auto* hoursLabel = new QLabel("A sent mail without a receipt is not confirmed after", page);
  hoursLabel->setBuddy(seReceiptHours);

  connect(cbSign, &QCheckBox::clicked, this, [this](bool on) {
    writeTrustSetting([&] { mail::writeSign(dm_.ProgramFolder, on); });
  });
  connect(cbRequireSigned, &QCheckBox::clicked, this, [this](bool on) {
    writeTrustSetting([&] { mail::writeRequireSigned(dm_.ProgramFolder, on); });
  });
  connect(seReceiptHours, &QSpinBox::valueChanged, this, [this](int hours) {
    writeTrustSetting([&] { mail::writeReceiptHours(dm_.ProgramFolder, hours); });
    refreshReceipts();
  });

  auto* column = new QVBoxLayout;
  column->addWidget(cbSign);
  column->addWidget(cbRequireSigned);
  auto* hours = new QHBoxLayout;
  hours->addWidget(hoursLabel);
  hours->addWidget(seReceiptHours);
  hours->addStretch(1);
  column->addLayout(hours);
  return column;
}

void TMainForm::writeTrustSetting(const std::function<void()>& write) {
  ui::guarded(dm_.prompt(), [&] {
    write();
    trust_ = mail::readTrustSettings(dm_.ProgramFolder);
  });
  const QSignalBlocker a(cbSign), b(cbRequireSigned), c(seReceiptHours);
  cbSign->setChecked(trust_.sign);
  cbRequireSigned->setChecked(trust_.requireSigned);
  seReceiptHours->setValue(trust_.receiptHours);
}

void TMainForm::refreshReceipts() {
  receipts_.refresh();
  StatusBar1->setPanelText(kReceiptPanel, receipts_.summary());
}

void TMainForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TMainForm::FormShow() {
  closed_ = false;
  ui::guarded(dm_.prompt(), [&] { mail::openMailTables(dm_); });
  // System.ini is read afresh each time: the Setup buttons and a hand edit
  // made since the last show both count.
  ui::guarded(dm_.prompt(), [&] { settings_ = mail::readMailSettings(dm_.ProgramFolder); });
  HostName->setText(QString::fromStdString(settings_.hostName));
  cbKnownSendersOnly->setChecked(settings_.knownSendersOnly);
  ui::guarded(dm_.prompt(), [&] { trust_ = mail::readTrustSettings(dm_.ProgramFolder); });
  {
    // Filling the fields is not the user changing them.
    const QSignalBlocker a(cbSign), b(cbRequireSigned), c(seReceiptHours);
    cbSign->setChecked(trust_.sign);
    cbRequireSigned->setChecked(trust_.requireSigned);
    seReceiptHours->setValue(trust_.receiptHours);
  }
  // The default stands in meanwhile; the user should know the file says otherwise.
  if (!trust_.badReceiptHours.empty()) StatusBar1->showMessage(QString::fromStdString(trust_.badReceiptHours));
  refreshReceipts();
  showDefaultSmtpServer();
  ui::guarded(dm_.prompt(), [&] { refreshSmtpServerList(dm_.smtpServers()); });
}

void TMainForm::showDefaultSmtpServer() {
  SMTPLabel->setText(QString::fromStdString(settings_.smtpServer));
  StatusBar1->setPanelText(3, SMTPLabel->text());
}

void TMainForm::refreshSmtpServerList(const std::vector<std::string>& hosts) {
  lbSMTPServers->clear();
  for (const auto& host : hosts) lbSMTPServers->addItem(QString::fromStdString(host));
}

void TMainForm::done(int result) {
  if (!closed_) {
    // An edit still open is posted, not lost; when the table refuses it the
    // window stays open so that the user can correct or cancel it.
    bool posted = ui::guarded(dm_.prompt(), [&] {
      for (store::Table* t : {&dm_.InBox, &dm_.OutBox, &dm_.MailServer})
        if (t->active()) t->checkBrowseMode();
    });
    if (!posted) return;
    FormClose();
  }
  QDialog::done(result);
}

void TMainForm::FormClose() {
  closed_ = true;
  ui::guarded(dm_.prompt(), [&] { mail::closeMailTables(dm_); });
}

void TMainForm::bibChangeHostNameBtnClick() {
  ui::guarded(dm_.prompt(), [&] {
    if (auto name = mail::changeHostName(dm_, settings_)) HostName->setText(QString::fromStdString(*name));
  });
}

void TMainForm::bibSetSMTPServerBtnClick() {
  std::string selected;
  if (QListWidgetItem* item = lbSMTPServers->currentItem(); item && item->isSelected())
    selected = item->text().toStdString();
  ui::guarded(dm_.prompt(), [&] {
    if (mail::setDefaultSmtpServer(dm_, settings_, selected)) showDefaultSmtpServer();
  });
}

void TMainForm::pdExitClick() { close(); }
void TMainForm::Button2Click() { close(); }

bool TMainForm::run(const std::function<void()>& operation) {
  PromptScope scope(dm_, progress_);
  return ui::guarded(dm_.prompt(), operation);
}

// Why sending or receiving failed follows the operation's own message in a
// box of its own, and stays in the status bar, over its panels, until the
// next send or receive.
void TMainForm::showFailures(const std::vector<std::string>& reasons) {
  if (reasons.empty()) return;
  QStringList lines;
  for (const auto& why : reasons) lines << QString::fromStdString(why);
  StatusBar1->showMessage(lines.join("; "));
  dm_.prompt().whatWentWrong(reasons);
}

void TMainForm::pbSendMailsBtnClick() {
  StatusBar1->clearMessage();
  run([&] {
    auto report = mail::sendMails(dm_, libraries_, settings_);
    if (!report.why.empty()) showFailures({report.why});
  });
  refreshReceipts();
}

void TMainForm::pbReceiveMailsBtnClick() {
  StatusBar1->clearMessage();
  run([&] {
    QStringList sofar;
    auto report = mail::receiveMails(
        dm_, libraries_, settings_,
        [this](const std::string& host) { StatusBar1->setPanelText(1, QString::fromStdString(host)); },
        // Shown while the next servers are polled, which can take a while.
        [&](const std::string& why) {
          sofar << QString::fromStdString(why);
          StatusBar1->showMessage(sofar.join("; "));
        });
    showFailures(report.failures());
  });
}

namespace {

// What a run of Process did, for the status bar: the boxes of a run say
// only what went wrong, so without this a quiet run looks like no run.
QString processSummary(const mail::ProcessReport& r) {
  QString text = QString("Process: %1 looked at, %2 loaded, %3 refused, %4 replies queued, %5 moved to the backup")
                     .arg(r.examined)
                     .arg(r.loaded)
                     .arg(r.refused.size())
                     .arg(r.repliesQueued)
                     .arg(r.moved);
  if (r.unknownSenders) text += QString(", %1 from unknown senders").arg(r.unknownSenders);
  for (const auto& refusal : r.refused)
    text += QString("; refused \"%1\": %2").arg(QString::fromStdString(refusal.title), QString::fromStdString(refusal.why));
  return text;
}

}  // namespace

void TMainForm::pbCheckUnpackBtnClick() {
  StatusBar1->clearMessage();
  run([&] { StatusBar1->showMessage(processSummary(mail::processMails(dm_, libraries_, settings_))); });
  // Certificates the processed mails brought wait for the user's word, and
  // the receipts among them changed the sent mails' states.
  ui::guarded(dm_.prompt(), [&] { mail::askCertificateOffers(dm_); });
  refreshReceipts();
}

void TMainForm::pbInboxBackupBtnClick() {
  run([&] { mail::backupInBox(dm_); });
}

void TMainForm::pbOutboxBackupBtnClick() {
  run([&] { mail::backupOutBox(dm_); });
  refreshReceipts();
}
