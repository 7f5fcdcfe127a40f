/*
 * Trade document window. It binds three data sources to the data module's header, line and
 * send-log tables. A ViewSwitch alternates between a browse grid of headers and a six-page detail
 * view, and each page shows the header fields next to a grid of the lines or the log. On first
 * show it opens the lookup tables and moves to the last records. Closing first asks about unposted
 * changes and then closes the tables. The bar buttons pass their work to trade operations or
 * dialogs, mostly inside ui::guarded calls that report failures through the prompt.
 */
#include "trade/TfmCQuo.h"

#include "settings/TfmConvert.h"
#include <QFont>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "print/PrintDialog.h"
#include "settings/TfmConvert.h"
#include "trade/ItemAppend.h"
#include "trade/TfmCopyTrans.h"
#include "trade/TfmCopypanel.h"
#include "trade/TfmEditorpanel.h"
#include "trade/TfmItemAppend.h"
#include "trade/TfmItemUpdate.h"
#include "trade/TfmUpdateItem.h"
#include "trade/TradeOperations.h"
#include "trade/DocumentBackup.h"
#include "ui/DBDateEdit.h"
#include "ui/DisplayFormat.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

using ui::GridColumn;
using ui::NavButton;

namespace {

// Top bar colour when the header file is CQuo.DAT; FormShow applies it.
const QColor kSalesColour(0, 128, 128);
// Top bar colour when the header file is COrd.DAT.
const QColor kPurchaseColour(255, 0, 0);
// Pick lists shared by the grid columns and the field panel combos, so both offer the same values.
const QStringList kTaxTypes = {"Exem", "Excl", "Incl"};
const QStringList kOutModes = {"dss", "xml"};
const QStringList kReplies = {"Auto", "Update", "No"};

// Creates a bar button with its object name, caption and tooltip; the caller adds it to a layout
// and connects it.
QPushButton* barButton(QWidget* parent, const char* name, const QString& caption, const QString& hint) {
  auto* b = ui::pushButton(parent, name, caption, ui::ButtonFocus::Keeps);
  b->setToolTip(hint);
  return b;
}

// A page whose fields may need more room than the window gives scrolls
// rather than squeezing its edits.
QWidget* scrolled(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidget(content);
  return area;
}

// A null value shows as empty text. Integers are widened to double so that one formatter handles
// both kinds.
QString ratioText(const store::Value& v) {
  if (v.isNull()) return {};
  return ui::formatNumber(v.isReal() ? v.real() : double(v.integer()), "");
}

}  // namespace

TfmCQuo::TfmCQuo(data::TdmParceLink& dm, data::Libraries& libraries, QWidget* parent)
    : QDialog(parent), dm_(dm), libraries_(libraries) {
  setObjectName("fmCQuo");
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
  setWindowState(windowState() | Qt::WindowMaximized);

  // The three sources wrap the data module's tables. Every grid, edit and navigator below reads
  // and writes through them.
  dsCQuo = new ui::DataSource(&dm_.tblTrans, this);
  dsCQosub = new ui::DataSource(&dm_.tblTransSub, this);
  dsLSndRec = new ui::DataSource(&dm_.tblLSndRec, this);
  // UnpostedChanges watches all three sources, so done() can hold the window open while an edit is
  // unposted.
  unposted_ = new ui::UnpostedChanges(this, {dsCQuo, dsCQosub, dsLSndRec}, &dm_.prompt());
  for (auto* ds : {dsCQuo, dsCQosub, dsLSndRec}) ds->setPrompt(&dm_.prompt());
  // Needs dsCQuo and dsCQosub, so it must come after they are created.
  setFormats();

  dbgCQuo = new ui::DBGrid;
  dbgCQuo->setObjectName("dbgCQuo");
  // The category is picked by its name; the field keeps the digit.
  GridColumn category = GridColumn::coded("CATEGORY", categoryCodes(), {}, 9);
  GridColumn number("I_NO", {}, 14);
  number.readOnly = true;  // a document keeps its number
  dbgCQuo->setColumns({number, GridColumn("I_DATE", {}, 11), category, GridColumn("I_CODE"), GridColumn("I_NAME"),
                       GridColumn("I_TRANNO"), GridColumn("I_TITLE", {}, 30),
                       GridColumn::pick("OUTMODE", kOutModes, {}, 8), GridColumn("MAIL", {}, 7),
                       GridColumn::pick("REPLY", kReplies, {}, 8), GridColumn("AUTRPYNOTE", {}, 24)});
  dbgCQuo->setDataSource(dsCQuo);

  // Must run before the ViewSwitch is made, because it creates pdBrowse, which the switch uses as
  // its toggle button.
  QWidget* top = buildTopBar();
  // buildDetail also creates dbgI_Quosub, which the retotal hook below depends on.
  views = new ui::ViewSwitch(dbgCQuo, buildDetail(), pdBrowse, this);
  views->setObjectName("views");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(views, 1);

  // The data module's line rules re-total the header after a line delete;
  // the line grid then starts again from its first column.
  dm_.onLinesRetotalled = [this] { dbgI_Quosub->selectFirstColumn(); };
}

// Detaches the hook so the data module cannot call back into a destroyed window.
TfmCQuo::~TfmCQuo() { dm_.onLinesRetotalled = nullptr; }

void TfmCQuo::setFormats() {
  // The same six amount fields exist on both the header and the lines, so both sources get the
  // same pattern.
  for (const char* f : {"I_SALAMT", "I_TAXAMT", "I_TOTAMT", "U_SALAMT", "U_TAXAMT", "U_TOTAMT"}) {
    dsCQuo->setDisplayFormat(f, ",###.##");
    dsCQosub->setDisplayFormat(f, ",###.##");
  }
  dsCQosub->setDisplayFormat("I_AMT", ",###.##");
  for (const char* f : {"I_PRICE", "U_PRICE"}) dsCQosub->setDisplayFormat(f, ui::kPricePattern);
  dsCQosub->setDisplayFormat("PACKQTY", "#.##");
  // The header's CATEGORY digit is displayed through the data module's text for it.
  dsCQuo->setDisplayText("CATEGORY", [this](const store::Value& v) {
    return QString::fromStdString(dm_.categoryText(v.toString()));
  });
}

QWidget* TfmCQuo::buildTopBar() {
  pnTop = new QWidget(this);
  pnTop->setObjectName("pnTop");
  pnTop->setAutoFillBackground(true);
  auto* bar = new QHBoxLayout(pnTop);
  bar->setContentsMargins(6, 4, 6, 4);
  // The full set of standard buttons on the header source; a delete removes the whole document.
  dbnCQuo = new ui::DBNavigator(dsCQuo, ui::DBNavigator::standardButtons(), pnTop);
  dbnCQuo->setObjectName("dbnCQuo");
  // A whole document with its lines goes at one click: ask first.
  dbnCQuo->setConfirmDelete(true);
  bar->addWidget(dbnCQuo);
  pdBrowse = barButton(pnTop, "pdBrowse", "Browse", "Switch Browse or Detail View Mode");
  pdNew = barButton(pnTop, "pdNew", "Append", "Add a New Transaction");
  pdCopy = barButton(pnTop, "pdCopy", "Copy", "Copy to a New Transaction ");
  pdUpdateClient = barButton(pnTop, "pdUpdateClient", "Upd Client", "Update Template 'Client'");
  pdSendmail = barButton(pnTop, "pdSendmail", "Send Mail", "Append a Mail to OutBox");
  pdConvert = barButton(pnTop, "pdConvert", "Convert", "Convert to dBase or Pardox or Access");
  pdBackup = barButton(pnTop, "pdBackup", "Backup", "Copy to Backup and Delete");
  pdPrint = barButton(pnTop, "pdPrint", "Print", "Print the Document or Save it as PDF");
  pdExit = barButton(pnTop, "pdExit", "Exit", "Exit");
  // Pairs each button with its handler; the array order is the order along the bar.
  const std::pair<QPushButton*, void (TfmCQuo::*)()> handlers[] = {
      {pdBrowse, &TfmCQuo::pdBrowseClick},       {pdNew, &TfmCQuo::pdNewClick},
      {pdCopy, &TfmCQuo::pdCopyClick},           {pdUpdateClient, &TfmCQuo::pdUpdateClientClick},
      {pdSendmail, &TfmCQuo::pdSendmailClick},   {pdConvert, &TfmCQuo::pdConvertClick},
      {pdBackup, &TfmCQuo::pdBackupClick},       {pdPrint, &TfmCQuo::pdPrintClick},
      {pdExit, &TfmCQuo::pdExitClick}};
  for (auto [button, handler] : handlers) {
    bar->addWidget(button);
    connect(button, &QPushButton::clicked, this, handler);
  }
  bar->addStretch(1);
  // The record buttons keep their size; the window's own buttons give way.
  dbnCQuo->setMinimumWidth(dbnCQuo->sizeHint().width());
  return pnTop;
}

QWidget* TfmCQuo::buildDetail() {
  auto* detail = new QWidget;
  auto* column = new QVBoxLayout(detail);
  column->setContentsMargins(4, 4, 4, 4);

  // Six pages over the same header source. I_Tran, U_Tran and Status Infor also show the lines,
  // and Flag Infor shows the log.
  pgTrans = new QTabWidget;
  pgTrans->setObjectName("pgTrans");
  tsI_Tran = buildI_Tran();
  tsU_Tran = buildU_Tran();
  tsTranTerms = buildTranTerms();
  tsBasicInfor = buildBasicInfor();
  tsStatusInfor = buildStatusInfor();
  tsFlagInfor = buildFlagInfor();
  pgTrans->addTab(tsI_Tran, "I_Tran");
  pgTrans->addTab(tsU_Tran, "U_Tran");
  pgTrans->addTab(tsTranTerms, "Tran Terms");
  pgTrans->addTab(tsBasicInfor, "Basic Infor");
  pgTrans->addTab(tsStatusInfor, "Status Infor");
  pgTrans->addTab(tsFlagInfor, "Flag Infor");

  // Who the document is for, in sight on every page but the one that shows
  // the party fields itself.
  auto* corner = new QWidget;
  // Bold code and name edits in the tab bar's corner. pgTransChange hides them on Basic Infor.
  auto* cornerRow = new QHBoxLayout(corner);
  cornerRow->setContentsMargins(8, 0, 2, 2);
  dbfCode = new ui::DBEdit(dsCQuo, "I_CODE");
  dbfCode->setObjectName("dbfCode");
  dbfName = new ui::DBEdit(dsCQuo, "I_NAME");
  dbfName->setObjectName("dbfName");
  for (auto* e : {dbfCode, dbfName}) {
    QFont bold = e->font();
    bold.setBold(true);
    e->setFont(bold);
    e->setMinimumWidth(e->fontMetrics().averageCharWidth() * 16);
    cornerRow->addWidget(e);
  }
  pgTrans->setCornerWidget(corner, Qt::TopRightCorner);
  // Runs on every tab switch, so the corner edits follow the current page.
  connect(pgTrans, &QTabWidget::currentChanged, this, [this] { pgTransChange(); });

  column->addWidget(pgTrans, 1);
  column->addWidget(buildLineBar());
  return detail;
}

QWidget* TfmCQuo::buildI_Tran() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  pnI_Tran = new ui::FieldPanel(dsCQuo, 3);
  pnI_Tran->addCodeCombo("Category", "CATEGORY", categoryCodes());
  dbfI_No = pnI_Tran->addEdit("I_No", "I_NO");
  pnI_Tran->addDate("I_Date", "I_DATE");
  for (auto [caption, field] : {std::pair{"I_TranNo", "I_TRANNO"}, {"I_RefNo", "I_REFNO"}, {"I_Title", "I_TITLE"},
                                {"I_SalAmt", "I_SALAMT"}, {"I_TaxAmt", "I_TAXAMT"}, {"I_TotAmt", "I_TOTAMT"}})
    pnI_Tran->addEdit(caption, field);
  pnI_Tran->addMemo("I_Rmk", "I_REMARK", 2, true);
  // A number is given once: the edit locks as soon as it shows one. The text
  // a user types is handled after the edit took it, so the first character
  // still reaches the record.
  connect(dbfI_No, &QLineEdit::textChanged, this, [this] {
    // QLineEdit::setText resets isModified, so a false flag means the text came from code (for
    // example another record being shown), and the lock follows the record shown.
    if (!dbfI_No->isModified()) dbfI_NoChange();
  });
  connect(dbfI_No, &QLineEdit::textEdited, this, [this] { dbfI_NoChange(); });
  // Applies the lock to the record that is current when the page is built.
  dbfI_NoChange();  // the record shown already

  // The line grid of the I_ side; dbgU_Quosub and dbgStatus show the same lines through dsCQosub.
  dbgI_Quosub = new ui::DBGrid;
  dbgI_Quosub->setObjectName("dbgI_Quosub");
  dbgI_Quosub->setColumns({GridColumn("I_ITEMNO", {}, 9), GridColumn("I_ITEMNAME", {}, 30),
                           GridColumn("I_BARCODE", {}, 10), GridColumn::pick("TAXTYPE", kTaxTypes, {}, 7),
                           GridColumn("TAXRATE", {}, 7), GridColumn("STDUNIT", {}, 6), GridColumn("I_QTY", {}, 5),
                           GridColumn("I_PRICE", {}, 10), GridColumn("I_AMT", {}, 9), GridColumn("I_SALAMT", {}, 10),
                           GridColumn("I_TAXAMT", {}, 9), GridColumn("I_TOTAMT", {}, 9), GridColumn("I_NUM", {}, 7),
                           GridColumn("I_CODE", {}, 6)});
  dbgI_Quosub->setDataSource(dsCQosub);
  column->addWidget(pnI_Tran);
  column->addWidget(dbgI_Quosub, 1);
  return page;
}

// Pairs each stored digit ("1", "2", "3") with the data module's name for it in the current mode.
std::vector<std::pair<QString, QString>> TfmCQuo::categoryCodes() const {
  std::vector<std::pair<QString, QString>> codes;
  for (const char* digit : {"1", "2", "3"})
    codes.emplace_back(digit, QString::fromStdString(dm_.categoryText(digit)));
  return codes;
}

QWidget* TfmCQuo::buildU_Tran() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  pnU_Tran = new ui::FieldPanel(dsCQuo, 3);
  // Gets its own object name so it can be told apart from the I_Tran page's combo on the same
  // field.
  pnU_Tran->addCodeCombo("Category", "CATEGORY", categoryCodes())->setObjectName("dbfUCategory");
  pnU_Tran->addEdit("U_No", "U_NO");
  pnU_Tran->addDate("U_Date", "U_DATE");
  for (auto [caption, field] : {std::pair{"U_TranNo", "U_TRANNO"}, {"U_RefNo", "U_REFNO"}, {"U_Title", "U_TITLE"},
                                {"U_SalAmt", "U_SALAMT"}, {"U_TaxAmt", "U_TAXAMT"}, {"U_TotAmt", "U_TOTAMT"}})
    pnU_Tran->addEdit(caption, field);
  pnU_Tran->addMemo("U_Rmk", "U_REMARK", 2, true);

  dbgU_Quosub = new ui::DBGrid;
  dbgU_Quosub->setObjectName("dbgU_Quosub");
  dbgU_Quosub->setColumns({GridColumn("U_ITEMNO", {}, 9), GridColumn("U_ITEMNAME", {}, 30),
                           GridColumn("U_BARCODE", {}, 10), GridColumn("U_QTY", {}, 7), GridColumn("U_PRICE", {}, 10),
                           GridColumn("U_SALAMT", {}, 10), GridColumn("U_TAXAMT", {}, 9),
                           GridColumn("U_TOTAMT", {}, 9), GridColumn("U_NUM", {}, 9), GridColumn("U_CODE", {}, 8)});
  dbgU_Quosub->setDataSource(dsCQosub);
  column->addWidget(pnU_Tran);
  column->addWidget(dbgU_Quosub, 1);
  return page;
}

QWidget* TfmCQuo::buildTranTerms() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  pnTranTerms = new ui::FieldPanel(dsCQuo, 3);
  auto& p = *pnTranTerms;
  p.addEdit("InvoType", "INVOTYPE");
  p.addDate("ExDlvDate", "EXDLVDATE");
  p.addDate("ExArvDate", "EXARVDATE");
  for (auto [caption, field] : {std::pair{"PriceTerm", "PRICETERM"}, {"PayTerm", "PAYTERM"}, {"Packing", "PACKING"},
                                {"ShipWay", "SHIPWAY"}, {"ExpoHbr", "EXPOHBR"}, {"ImpoHbr", "IMPOHBR"},
                                {"ShipAddr", "SHIPADDR"}})
    p.addEdit(caption, field);
  p.addCombo("TaxType", "TAXTYPE", kTaxTypes);
  p.addEdit("TaxRate", "TAXRATE");
  p.addEdit("Currency", "CURRENCY");
  // The actual dates are the header's own fields; nothing else shows them.
  p.addDate("AcDlvDate", "ACDLVDATE");
  p.addDate("AcArvDate", "ACARVDATE");
  for (auto [caption, field] : {std::pair{"InvoNo", "INCONO"}, {"PayNo", "PAYNO"}, {"PayWay", "PAYWAY"},
                                {"WT_Bank", "WT_BANK"}, {"WT_Acct", "WT_ACCT"}, {"Card_Type", "CARD_TYPE"},
                                {"Acct_Name", "ACCT_NAME"}, {"Card_No", "CARD_NO"}, {"Card_Name", "CARD_NAME"},
                                {"Card_Expi", "CARD_EXPI"}})
    p.addEdit(caption, field);
  column->addWidget(pnTranTerms);
  column->addStretch(1);
  // Wrapped in a scroll area so the long field list scrolls rather than squeezes.
  return scrolled(content);
}

QWidget* TfmCQuo::buildBasicInfor() {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  pnBasicInfor = new ui::FieldPanel(dsCQuo, 2);
  // Own side on the left, the partner's beside it, row by row.
  const char* parts[] = {"Code", "Name", "Unicode", "DepCode", "DepName", "AttCode", "AttName", "Tel",
                         "Fax",  "MBTel", "Email", "Zip",     "Addr",    "City",    "State",   "Nation"};
  for (const char* part : parts) {
    // Example: part "Code" adds caption "I_Code" on field I_CODE, then "U_Code" on U_CODE. That
    // gives 16 parts times 2 sides, or 32 edits, in two columns.
    for (const char* side : {"I_", "U_"}) {
      QString caption = QString(side) + part;
      pnBasicInfor->addEdit(caption, caption.toUpper().toStdString());
    }
  }
  // Found by caption. qobject_cast yields null if the control is not a DBEdit.
  dbfI_Code = qobject_cast<ui::DBEdit*>(pnBasicInfor->control("I_Code"));
  column->addWidget(pnBasicInfor);
  column->addStretch(1);
  return scrolled(content);
}

QWidget* TfmCQuo::buildStatusInfor() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  pnStatus = new ui::FieldPanel(dsCQuo, 2);
  pnStatus->addMemo("I_Status", "I_STATUS", 5);
  pnStatus->addMemo("U_Status", "U_STATUS", 5);

  // The ratios and the stock unit are the client items' values, looked up
  // for each line as it is shown.
  auto lookup = [](store::Table& items, const char* field) {
    return [&items, field](const ui::GridRow& row) -> QString {
      // An inactive table gives an empty cell instead of a lookup.
      if (!items.active()) return {};
      // Matches the line's I_ITEMNO against the table's I_ItemNo and formats the found value as a
      // number.
      return ratioText(items.lookup("I_ItemNo", {row.text("I_ITEMNO")}, field));
    };
  };
  GridColumn packRatio("PackRatio", {}, 9), stkUnit("StkUnit", {}, 8), stkRatio("StkRatio", {}, 8);
  // PackRatio is read from tblClieItem, while StkRatio and StkUnit come from dbisClieItem.
  packRatio.text = lookup(dm_.tblClieItem, "PackRatio");
  stkRatio.text = lookup(dm_.dbisClieItem, "StkRatio");
  // StkUnit is text, so it skips ratioText and is shown as the stored string.
  stkUnit.text = [this](const ui::GridRow& row) -> QString {
    if (!dm_.dbisClieItem.active()) return {};
    return QString::fromStdString(dm_.dbisClieItem.lookup("I_ItemNo", {row.text("I_ITEMNO")}, "StkUnit").toString());
  };
  dbgStatus = new ui::DBGrid;
  dbgStatus->setObjectName("dbgStatus");
  dbgStatus->setColumns({GridColumn("I_ITEMNO", {}, 12), GridColumn("I_ITEMNAME", {}, 30),
                         GridColumn("PackUnit", {}, 9), packRatio, GridColumn("PACKQTY", {}, 9), stkUnit, stkRatio,
                         GridColumn("STKQTY", {}, 9), GridColumn("POSTFLAG", {}, 8)});
  dbgStatus->setDataSource(dsCQosub);
  column->addWidget(pnStatus);
  column->addWidget(dbgStatus, 1);
  return page;
}

QWidget* TfmCQuo::buildFlagInfor() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  pnFlag = new ui::FieldPanel(dsCQuo, 3);
  pnFlag->addCombo("OutMode", "OUTMODE", kOutModes);
  pnFlag->addCombo("Reply", "REPLY", kReplies);
  pnFlag->addEdit("Mail", "MAIL");
  pnFlag->addEdit("AutRpyNote", "AUTRPYNOTE");
  pnFlag->addEdit("CfirmNote", "CFIRMNOTE");
  pnFlag->addEdit("LupdNote", "LUPDNOTE");

  dbgLSndRec = new ui::DBGrid;
  dbgLSndRec->setObjectName("dbgLSndRec");
  dbgLSndRec->setColumns({GridColumn("Action", {}, 10), GridColumn("MAIL", {}, 8), GridColumn("LOGNOTE", {}, 24),
                          GridColumn("IniFile", {}, 20), GridColumn("TMPFILENM", {}, 24)});
  dbgLSndRec->setDataSource(dsLSndRec);
  // The log navigator has movement plus Post and Cancel only, with no insert, delete or edit
  // buttons.
  dbnLSndRec = new ui::DBNavigator(dsLSndRec,
                                   {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last,
                                    NavButton::Post, NavButton::Cancel});
  dbnLSndRec->setObjectName("dbnLSndRec");
  column->addWidget(pnFlag);
  column->addWidget(dbnLSndRec);
  column->addWidget(dbgLSndRec, 1);
  return page;
}

QWidget* TfmCQuo::buildLineBar() {
  auto* bar = new QWidget;
  bar->setObjectName("pnLines");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 4, 0, 0);
  // Works on the lines of the current header; its hints are set one per standard button, in order.
  dbnCQosub = new ui::DBNavigator(dsCQosub, ui::DBNavigator::standardButtons(), bar);
  dbnCQosub->setObjectName("dbnCQosub");
  dbnCQosub->setHints({"移至第一筆", "上一筆", "下一筆", "移至最後一筆", "新增", "刪除", "編輯", "傳送", "取消", "更新"});
  row->addWidget(dbnCQosub);
  pdClieItemAdd = barButton(bar, "pdClieItemAdd", "Add Detail", "Append an Item");
  pdItemAdd = barButton(bar, "pdItemAdd", "Updat Detail", "Update the Item");
  pdCOPYfmTPL = barButton(bar, "pdCOPYfmTPL", "COPY fm TPL", "Copy from Template 'ClieItem'");
  pdSAVEtoTPL = barButton(bar, "pdSAVEtoTPL", "SAVE to TPL", "Save to Template 'CItem' and 'ClieItem'");
  pdGetUPrQty = barButton(bar, "pdGetUPrQty", "Get U Pr/Qty", "Get U_Price and U_Qty");
  pdReCalAmt = barButton(bar, "pdReCalAmt", "ReCal Amt", "Recalulate Amount");
  const std::pair<QPushButton*, void (TfmCQuo::*)()> handlers[] = {
      {pdClieItemAdd, &TfmCQuo::pdClieItemAddClick}, {pdItemAdd, &TfmCQuo::pdItemAddClick},
      {pdCOPYfmTPL, &TfmCQuo::pdCOPYfmTPLClick},     {pdSAVEtoTPL, &TfmCQuo::pdSAVEtoTPLClick},
      {pdGetUPrQty, &TfmCQuo::pdGetUPrQtyClick},     {pdReCalAmt, &TfmCQuo::pdReCalAmtClick}};
  for (auto [button, handler] : handlers) {
    row->addWidget(button);
    connect(button, &QPushButton::clicked, this, handler);
  }
  row->addStretch(1);
  // As on the top bar, the line navigator keeps its natural width.
  dbnCQosub->setMinimumWidth(dbnCQosub->sizeHint().width());
  return bar;
}

// ---- Showing and closing --------------------------------------------------------------

void TfmCQuo::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // shown_ makes FormShow run once, on the first show only, not on later re-shows.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmCQuo::FormShow() {
  pgTrans->setCurrentWidget(tsI_Tran);
  // The header's file name chooses the title and bar colour. Any other name keeps the defaults.
  const std::string& header = dm_.tblTrans.tableName();
  QPalette bar = pnTop->palette();
  if (header == "CQuo.DAT") {
    setWindowTitle("Sales");
    bar.setColor(QPalette::Window, kSalesColour);
  } else if (header == "COrd.DAT") {
    setWindowTitle("Purchase");
    bar.setColor(QPalette::Window, kPurchaseColour);
  }
  pnTop->setPalette(bar);

  auto& dm = dm_;
  // All the opens share one guarded call, unlike FormClose, which guards each close separately.
  ui::guarded(dm.prompt(), [&] {
    for (store::Table* t : {&dm.tblCItem, &dm.tblClieItem, &dm.dbisClieItem, &dm.tblClient,
                            static_cast<store::Table*>(&dm.qryClieItem), &dm.tblLSndRec, &dm.OutBox, &dm.tblTmpIni,
                            &dm.tblIni, &dm.tblIni2})
      t->open();
  });
  // The initial toggle of the view switch.
  pdBrowseClick();
  ui::guarded(dm.prompt(), [&] {
    // Moves each active table to its last record; inactive ones are skipped.
    for (store::Table* t : {&dm.tblTrans, &dm.tblTransSub, &dm.tblLSndRec})
      if (t->active()) t->last();
  });
}

void TfmCQuo::FormClose() {
  auto& dm = dm_;
  // Each table on its own: one that fails to close does not keep the others open.
  for (store::Table* t : {&dm.tblCItem, &dm.tblClieItem, &dm.dbisClieItem, &dm.tblClient,
                          static_cast<store::Table*>(&dm.qryClieItem), &dm.tblLSndRec, &dm.tblLSndRecOrd, &dm.OutBox,
                          &dm.tblTmpIni, &dm.tblIni, &dm.tblIni2})
    ui::guarded(dm.prompt(), [t] { t->close(); });
}

void TfmCQuo::done(int result) {
  // mayClose is asked only before the first close. closed_ then makes FormClose run once, even if
  // done() is called again.
  if (!closed_ && !unposted_->mayClose()) return;
  if (!closed_) {
    closed_ = true;
    FormClose();
  }
  QDialog::done(result);
}

// ---- Views and edits -----------------------------------------------------------------

void TfmCQuo::pdBrowseClick() { views->toggle(); }

void TfmCQuo::showNewDocument() { views->showDetail(); }

void TfmCQuo::pgTransChange() {
  // The corner edits would duplicate the Code and Name fields that Basic Infor shows itself.
  bool basic = pgTrans->currentWidget() == tsBasicInfor;
  dbfCode->setVisible(!basic);
  dbfName->setVisible(!basic);
}

// Locks the edit whenever it shows any text and unlocks it when empty, so a blank new record can
// take a number.
void TfmCQuo::dbfI_NoChange() { dbfI_No->setReadOnly(!dbfI_No->text().isEmpty()); }

// ---- Top bar ----------------------------------------------------------------------------

void TfmCQuo::pdNewClick() {
  TfmEditorpanel dialog(dm_, this);
  // Only an accepted Append dialog switches to the detail view.
  if (dialog.exec() == QDialog::Accepted) showNewDocument();
}

void TfmCQuo::pdCopyClick() {
  bool haveCode = false;
  // Returns with no message when reading the field fails inside the guarded call.
  if (!ui::guarded(dm_.prompt(), [&] { haveCode = !dm_.tblTrans.asString("I_CODE").empty(); })) return;
  // A copy is made for the same client: without one there is nothing to copy for.
  if (!haveCode) {
    // A blank I_CODE stops the copy and informs the user.
    dm_.prompt().inform(trade::kICodeEmpty);
    return;
  }
  TfmCopypanel dialog(dm_, this);
  dialog.exec();
}

void TfmCQuo::pdUpdateClientClick() {
  ui::guarded(dm_.prompt(), [&] { trade::updateClient(dm_); });
}

void TfmCQuo::pdSendmailClick() {
  // Whether a resend must be confirmed is decided inside sendDocument; this handler only guards
  // the call.
  ui::guarded(dm_.prompt(), [&] { trade::sendDocument(dm_, libraries_); });
}

void TfmCQuo::pdConvertClick() {
  TfmConvert dialog(dm_, libraries_, this);
  dialog.exec();
}

void TfmCQuo::pdBackupClick() {
  ui::guarded(dm_.prompt(), [&] { trade::backupDocument(dm_); });
}

void TfmCQuo::pdPrintClick() { print::printDocumentWithDialog(this, dm_); }

void TfmCQuo::pdExitClick() { close(); }

// ---- Line bar ---------------------------------------------------------------------------

void TfmCQuo::pdClieItemAddClick() {
  // Each line button first requires a document number; documentNumbered says why when there is
  // none.
  if (!documentNumbered()) return;
  // The dialog lists the items agreed with this document's client.
  if (!ui::guarded(dm_.prompt(), [&] { trade::openDocumentClientItems(dm_); })) return;
  // The dialog is given the ReCal Amt button.
  TfmItemAppend dialog(dm_, pdReCalAmt, this);
  dialog.exec();
}

void TfmCQuo::pdItemAddClick() {
  if (!documentNumbered()) return;
  TfmItemUpdate dialog(dm_, this);
  dialog.exec();
}

void TfmCQuo::pdCOPYfmTPLClick() {
  if (!documentNumbered()) return;
  TfmCopyTrans dialog(dm_, this);
  dialog.exec();
}

void TfmCQuo::pdSAVEtoTPLClick() {
  if (!documentNumbered()) return;
  TfmUpdateItem dialog(dm_, this);
  dialog.exec();
  // After saving to the templates, the line grid returns to its first column.
  dbgI_Quosub->selectFirstColumn();
}

bool TfmCQuo::documentNumbered() {
  bool numbered = false;
  // True only when the guarded call completed and requireDocumentNumber returned true.
  return ui::guarded(dm_.prompt(), [&] { numbered = trade::requireDocumentNumber(dm_); }) && numbered;
}

void TfmCQuo::pdGetUPrQtyClick() {
  ui::guarded(dm_.prompt(), [&] { trade::getUPriceQty(dm_); });
}

void TfmCQuo::pdReCalAmtClick() {
  // Recalculates the document's amounts through the trade operations, with any failure reported by
  // the prompt.
  ui::guarded(dm_.prompt(), [&] { trade::recalculateAmounts(dm_); });
}
