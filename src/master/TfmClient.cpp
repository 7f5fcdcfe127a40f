/*
 * Builds the client window: a client list and a four-page detail view over tblClient, switched by
 * Browse, with pages for the client's items (dbisClieItem) and its ini rows (tblIni). Four data
 * sources share the data module's prompt and an unposted-change guard, which done() consults
 * before closing. On the first show the catalogue and client items are opened and the view
 * switches to the list. A certificate strip on the first page follows the current client and reads
 * and changes its pin through trust.
 */
#include "master/TfmClient.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "master/CodeCheck.h"
#include "master/TfmClieitemAdd.h"
#include "master/TfmClieitemEdit.h"
#include "ui/DisplayFormat.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"
#include "trust/Pins.h"

namespace {

using ui::GridColumn;
using ui::NavButton;

void makeBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

QWidget* scrolled(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidget(content);
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  return area;
}

}  // namespace

TfmClient::TfmClient(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmClient");
  setWindowTitle("Client");
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setWindowState(windowState() | Qt::WindowMaximized);

  dsClient = new ui::DataSource(&dm_.tblClient, this);
  dsIni = new ui::DataSource(&dm_.tblIni, this);
  dsCItem = new ui::DataSource(&dm_.tblCItem, this);
  dsClieItem2 = new ui::DataSource(&dm_.dbisClieItem, this);
  // mayClose in done() asks about unposted edits in any of these four sources before the window
  // may close.
  unposted_ = new ui::UnpostedChanges(this, {dsClient, dsIni, dsCItem, dsClieItem2}, &dm_.prompt());
  for (auto* ds : {dsClient, dsIni, dsCItem, dsClieItem2}) ds->setPrompt(&dm_.prompt());
  // The check is built over tblClient's I_CODE with the caption Client code and lives as long as
  // the window.
  codeCheck_ = std::make_unique<master::AskBeforeDuplicateCode>(dm_, dm_.tblClient, "I_CODE", "Client code");
  // Only the client item prices get the price pattern, so both the grid and the edits show
  // DiscPrice and I_Price through it.
  for (const char* f : {"DiscPrice", "I_Price"}) dsClieItem2->setDisplayFormat(f, ui::kPricePattern);

  dbgClient = new ui::DBGrid;
  dbgClient->setObjectName("dbgClient");
  dbgClient->setColumns({{"I_CODE", "I_Code"}, {"I_NAME", "I_Name"}, {"I_DEPNAME", "I_DepName"},
                         {"I_ATTNAME", "I_AttName"}, {"U_DEPNAME", "U_DepName"}, {"U_ATTNAME", "U_AttName"},
                         {"OUTMODE", "OutMode", 8}, {"REPLY", "Reply", 8}, {"DiscRatio", "DiscRatio", 10}});
  dbgClient->setDataSource(dsClient);

  pgClient = new QTabWidget;
  pgClient->setObjectName("pgClient");

  // Own side left, partner side right, row by row.
  pnBasicInfor = new ui::FieldPanel(dsClient, 2);
  pnBasicInfor->setObjectName("pnBasicInfor");
  // Each word gives two captions and fields, own side first: Code yields I_Code for field I_CODE,
  // then U_Code for U_CODE, so the two-column panel puts them on one row.
  const char* party[] = {"Code", "Name", "Unicode", "DepCode", "DepName", "AttCode", "AttName", "Tel",
                         "Fax",  "MBTel", "Email",  "Zip",     "Addr",    "City",    "State",   "Nation"};
  for (const char* p : party)
    for (const char* side : {"I_", "U_"}) {
      QString caption = QString(side) + p;
      pnBasicInfor->addEdit(caption, caption.toUpper().toStdString());
    }
  tsBasicInfor = new QWidget;
  auto* basic = new QVBoxLayout(tsBasicInfor);
  basic->setContentsMargins(0, 0, 0, 0);
  basic->addWidget(scrolled(pnBasicInfor), 1);
  // The certificate strip sits below the scrolled fields, so it stays visible however far the
  // panel is scrolled.
  basic->addWidget(buildCertificate());

  pnTranTerms = new ui::FieldPanel(dsClient, 2);
  pnTranTerms->setObjectName("pnTranTerms");
  pnTranTerms->addCombo("TaxType", "TAXTYPE", {"Exem", "Excl", "Incl"});
  for (const char* c : {"TaxRate", "InvoType", "Currency", "PriceTerm", "PayTerm", "Packing", "ExpoHbr", "ImpoHbr",
                        "ShipWay", "ShipAddr", "PayWay", "WT_Bank", "WT_Acct", "Acct_Name", "Card_Type", "Card_No",
                        "Card_Name", "Card_Expi"})
    pnTranTerms->addEdit(c, QString(c).toUpper().toStdString());
  // OUTMODE offers only dss and xml, the two values the CSV import stores for a client.
  pnTranTerms->addCombo("OutMode", "OUTMODE", {"dss", "xml"});
  pnTranTerms->addEdit("DiscRatio", "DiscRatio");
  pnTranTerms->addCombo("Reply", "REPLY", {"Auto", "Update", "No"});
  tsTranTerms = scrolled(pnTranTerms);

  tsClieItem = buildClieItem();
  tsIniFile = buildIniFile();
  pgClient->addTab(tsBasicInfor, "Basic Infor");
  pgClient->addTab(tsTranTerms, "Tran Terms");
  pgClient->addTab(tsClieItem, "ClieItem");
  pgClient->addTab(tsIniFile, "Ini File Name");
  connect(pgClient, &QTabWidget::currentChanged, this, [this] {
    // switching_ is set while pdBrowseClick selects the first page, so that change made by code
    // skips pgClientChange.
    if (!switching_) pgClientChange();
  });

  // The top bar is built before the view switch because buildTopBar creates pdBrowse, which the
  // switch is given.
  QWidget* top = buildTopBar();
  views = new ui::ViewSwitch(dbgClient, pgClient, pdBrowse, this);
  views->setObjectName("views");
  views->showDetail();  // the list starts hidden; showing the window switches once

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(views, 1);
}

QWidget* TfmClient::buildTopBar() {
  auto* top = new QWidget(this);
  top->setObjectName("pnTop");
  auto* bar = new QHBoxLayout(top);
  bar->setContentsMargins(6, 4, 6, 4);
  dbnClient = new ui::DBNavigator(dsClient, ui::DBNavigator::standardButtons(), top);
  dbnClient->setObjectName("dbnClient");
  // One click on "-" removed a client for good, where other windows ask.
  dbnClient->setConfirmDelete(true);
  bar->addWidget(dbnClient);
  pdBrowse = ui::pushButton(top, "pdBrowse", "Browse");
  pdExit = ui::pushButton(top, "pdExit", "Exit");
  connect(pdBrowse, &QPushButton::clicked, this, [this] { pdBrowseClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });
  bar->addWidget(pdBrowse);
  bar->addWidget(pdExit);
  // dbfCode and dbfName start hidden. They show the current client on every page except Basic
  // Infor, where the same fields are already in the panel.
  dbfCode = new ui::DBEdit(dsClient, "I_CODE");
  dbfCode->setObjectName("dbfCode");
  dbfName = new ui::DBEdit(dsClient, "I_NAME");
  dbfName->setObjectName("dbfName");
  for (auto* e : {dbfCode, dbfName}) {
    makeBold(e);
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 22);
    e->hide();
    bar->addWidget(e);
  }
  bar->addStretch(1);
  // The navigator gets at least its preferred width, so the stretch and the edits cannot squeeze
  // its buttons.
  dbnClient->setMinimumWidth(dbnClient->sizeHint().width());
  return top;
}

QWidget* TfmClient::buildClieItem() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  dbgClieItem = new ui::DBGrid;
  dbgClieItem->setObjectName("dbgClieItem");
  std::vector<GridColumn> columns;
  for (const char* f : {"I_Code", "I_ItemNo", "I_ItemName", "I_Barcode", "TaxType", "TaxRate", "StdUnit",
                        "ListPrice", "DiscRatio", "DiscPrice", "I_Qty", "I_Price", "Template", "PackUnit",
                        "PackRatio", "U_Code", "StkUnit", "StkRatio", "U_ItemNo", "U_ItemName", "U_Barcode"})
    columns.emplace_back(f, f, std::string(f) == "Template" ? 8 : 0);
  // The index counts the list above: Template is the thirteenth name, so adding a field before it
  // means this index must move.
  columns[12].centred = true;  // Template
  dbgClieItem->setColumns(columns);
  dbgClieItem->setDataSource(dsClieItem2);
  column->addWidget(dbgClieItem, 1);

  auto* bar = new QHBoxLayout;
  // There are no insert or edit buttons: new client items come only through the Append dialog, and
  // edits only through Update.
  dbnClieItem = new ui::DBNavigator(dsClieItem2,
                                    {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last,
                                     NavButton::Delete, NavButton::Post, NavButton::Cancel, NavButton::Refresh},
                                    page);
  dbnClieItem->setObjectName("dbnClieItem");
  dbnClieItem->setConfirmDelete(true);
  bar->addWidget(dbnClieItem);
  pbAppend = ui::pushButton(page, "pbAppend", "Append");
  pbUpdate = ui::pushButton(page, "pbUpdate", "Update");
  connect(pbAppend, &QPushButton::clicked, this, [this] { pbAppendClick(); });
  connect(pbUpdate, &QPushButton::clicked, this, [this] { pbUpdateClick(); });
  bar->addWidget(pbAppend);
  bar->addWidget(pbUpdate);
  bar->addStretch(1);
  column->addLayout(bar);
  return page;
}

QWidget* TfmClient::buildIniFile() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  lbIniFile = new QLabel("Please Fill in The File Name including extension ", page);
  lbIniFile->setObjectName("lbIniFile");
  makeBold(lbIniFile);
  column->addWidget(lbIniFile);
  dbgIni = new ui::DBGrid;
  dbgIni->setObjectName("dbgIni");
  dbgIni->setColumns({{"I_Code"}, {"Type"}, {"Table"}, {"Mail"}, {"Pack"}, {"UnPack"}});
  dbgIni->setDataSource(dsIni);
  column->addWidget(dbgIni, 1);
  dbnIni = new ui::DBNavigator(dsIni, ui::DBNavigator::standardButtons(), page);
  dbnIni->setObjectName("dbnIni");
  dbnIni->setConfirmDelete(true);
  auto* bar = new QHBoxLayout;
  bar->addWidget(dbnIni);
  bar->addStretch(1);
  column->addLayout(bar);
  return page;
}

QWidget* TfmClient::buildCertificate() {
  auto* strip = new QWidget;
  strip->setObjectName("pnCertificate");
  auto* bar = new QHBoxLayout(strip);
  lbCertificate = new QLabel(strip);
  lbCertificate->setObjectName("lbCertificate");
  lbCertificate->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bar->addWidget(lbCertificate, 1);
  pbCertImport = ui::pushButton(strip, "pbCertImport", "Import Certificate");
  pbCertExport = ui::pushButton(strip, "pbCertExport", "Export Certificate");
  pbCertRemove = ui::pushButton(strip, "pbCertRemove", "Remove Certificate");
  connect(pbCertImport, &QPushButton::clicked, this, [this] { pbCertImportClick(); });
  connect(pbCertExport, &QPushButton::clicked, this, [this] { pbCertExportClick(); });
  connect(pbCertRemove, &QPushButton::clicked, this, [this] { pbCertRemoveClick(); });
  for (auto* b : {pbCertImport, pbCertExport, pbCertRemove}) bar->addWidget(b);
  // The chooser returns an empty string when cancelled, and each handler then does nothing.
  askCertificateFile = [this](const QString& caption, bool save) {
    const QString filter = "Certificates (*.pem *.crt *.cer *.der);;All Files (*)";
    return save ? QFileDialog::getSaveFileName(this, caption, "certificate.pem", filter)
                : QFileDialog::getOpenFileName(this, caption, QString(), filter);
  };
  // Whatever moves the current client, or changes its code, changes the pin shown.
  for (auto signal : {&ui::DataSource::scrolled, &ui::DataSource::dataChanged, &ui::DataSource::posted,
                      &ui::DataSource::opened, &ui::DataSource::deleted, &ui::DataSource::stateChanged})
    connect(dsClient, signal, this, [this] { showCertificate(); });
  return strip;
}

std::string TfmClient::currentCode() const {
  const auto& t = dm_.tblClient;
  // An empty code stands for no client: the table is closed, it is empty, or the current row is
  // still being inserted.
  return t.active() && !t.isEmpty() && t.state() != store::State::Insert ? t.asString("I_CODE") : std::string();
}

void TfmClient::showCertificate() {
  std::optional<trust::Pin> pin;
  const bool client = !currentCode().empty();
  // A failure while reading the pin goes through guarded and leaves pin empty, so the strip then
  // reads No certificate pinned.
  if (client) ui::guarded(dm_.prompt(), [&] { pin = trust::pinOf(dm_.DataDir, currentCode()); });
  if (pin) {
    const auto& cert = pin->certificate;
    lbCertificate->setText(QString::fromStdString("Certificate SHA-256 " + cert.fingerprint() + "\nExpires " +
                                                  cert.notAfter() + " (" + trust::validityText(cert.validity()) +
                                                  ")"));
  } else {
    lbCertificate->setText(client ? "No certificate pinned" : "");
  }
  // Import needs a current client; export and remove need a pin. pbCertImportClick reads
  // pbCertRemove's state to learn whether a pin exists.
  pbCertImport->setEnabled(client);
  pbCertExport->setEnabled(bool(pin));
  pbCertRemove->setEnabled(bool(pin));
}

void TfmClient::pbCertImportClick() {
  const std::string code = currentCode();
  if (code.empty()) return;
  // Remove is enabled only when showCertificate found a pin, so replacing that pin asks first.
  if (pbCertRemove->isEnabled() &&
      !dm_.prompt().askYesNo("Replace the certificate pinned for client " + code + "?"))
    return;
  const QString file = askCertificateFile("Import Certificate", false);
  if (file.isEmpty()) return;
  ui::guarded(dm_.prompt(), [&] {
    auto cert = trust::Certificate::readFile(file.toStdString());
    trust::pinCertificate(dm_.DataDir, code, cert, dm_.CurrentUserCode);
  });
  // The strip is refreshed even when the import failed, and shows whatever pin is now stored.
  showCertificate();
}

void TfmClient::pbCertExportClick() {
  const std::string code = currentCode();
  const QString file = askCertificateFile("Export Certificate", true);
  if (code.empty() || file.isEmpty()) return;
  ui::guarded(dm_.prompt(), [&] {
    // When the code has no pin, nothing is written and no message is shown.
    if (auto pin = trust::pinOf(dm_.DataDir, code)) trust::writePem(pin->certificate, file.toStdString());
  });
}

void TfmClient::pbCertRemoveClick() {
  const std::string code = currentCode();
  if (code.empty() || !dm_.prompt().askYesNo("Remove the certificate pinned for client " + code + "?")) return;
  ui::guarded(dm_.prompt(), [&] { trust::removePin(dm_.DataDir, code); });
  showCertificate();
}

void TfmClient::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Qt sends a show event each time the window reappears, but FormShow runs only on the first.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmClient::FormShow() {
  ui::guarded(dm_.prompt(), [&] {
    dm_.tblCItem.open();
    // Both opens share one guard, so if the catalogue fails to open, dbisClieItem is not opened
    // either.
    dm_.dbisClieItem.open();
  });
  showCertificate();
  // The constructor left the detail view showing, so this toggle brings up the client list.
  pdBrowseClick();
}

void TfmClient::pdBrowseClick() {
  // toggle swaps list and detail on each call, and the first page is then selected whichever page
  // was showing before.
  views->toggle();
  // Selecting the first page here is not a page change by the user.
  switching_ = true;
  pgClient->setCurrentWidget(tsBasicInfor);
  switching_ = false;
}

void TfmClient::pgClientChange() {
  const bool basic = pgClient->currentWidget() == tsBasicInfor;
  dbfCode->setVisible(!basic);
  dbfName->setVisible(!basic);
  if (pgClient->currentWidget() == tsClieItem)
    ui::guarded(dm_.prompt(), [&] {
      // Entering the ClieItem page moves to the last client item, when its table is open.
      if (dm_.dbisClieItem.active()) dm_.dbisClieItem.last();
    });
}

void TfmClient::pbAppendClick() {
  auto* dialog = new TfmClieitemAdd(dm_, dsCItem, this);
  // With WA_DeleteOnClose the dialog is deleted once exec returns, so only exec's result is used
  // afterwards.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // After an append the new client item is opened for editing at once.
  if (dialog->exec() == QDialog::Accepted) pbUpdate->click();
}

void TfmClient::pbUpdateClick() {
  // The edit dialog works on dbisClieItem's current row, and an append leaves that row on the new
  // item.
  auto* dialog = new TfmClieitemEdit(dm_, dsClieItem2, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->exec();
}

TfmClient::~TfmClient() = default;

void TfmClient::done(int result) {
  // When the guard refuses, the window stays open and no table is closed.
  if (!unposted_->mayClose()) return;
  ui::guarded(dm_.prompt(), [&] {
    // Both closes share one guard, so a failure closing tblClient skips tblCItem; the dialog still
    // closes.
    dm_.tblClient.close();
    dm_.tblCItem.close();
  });
  QDialog::done(result);
}
