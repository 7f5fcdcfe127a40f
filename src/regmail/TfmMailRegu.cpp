/*
 * Builds the registered mail window and the page set it shares with the backup window.
 * MailReguPages::build makes four tabs of field panels over one entry source, with the log grid
 * and its navigator on the Flag tab, plus a browse grid over the same entry source. place then
 * puts tabs and grid into a ViewSwitch under the window's top bar. TfmMailRegu adds the button
 * bar, whose handlers call the regmail operations inside ui::guarded. It opens the regmail tables
 * on first show and closes them once, in done, after UnpostedChanges allows the close. A mouse
 * release in the I_Attach memo opens the file picker.
 */
#include "regmail/TfmMailRegu.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "print/PrintDialog.h"
#include "regmail/RegmailOperations.h"
#include "regmail/TfmNewMailReg.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

using ui::GridColumn;
using ui::NavButton;

// The widgets are made without parents and are owned only after place puts them into a window, so
// build must be followed by place.
MailReguPages MailReguPages::build(ui::DataSource* entry, ui::DataSource* log) {
  MailReguPages p;
  p.tabs = new QTabWidget;
  p.tabs->setObjectName("pgMailRegu");

  // A panel on top, then either the given widget taking the remaining height or a stretch that
  // keeps the panel at the top.
  auto page = [](ui::FieldPanel* panel, QWidget* below = nullptr) {
    auto* w = new QWidget;
    auto* column = new QVBoxLayout(w);
    column->addWidget(panel);
    if (below)
      column->addWidget(below, 1);
    else
      column->addStretch(1);
    return w;
  };

  p.pnI_Info = new ui::FieldPanel(entry, 3);
  p.dbfI_No = p.pnI_Info->addEdit("I_No", "I_NO");
  p.pnI_Info->addDate("I_Date", "I_DATE");
  p.pnI_Info->newRow();
  p.pnI_Info->addEdit("I_Title", "I_TITLE", 3);
  p.pnI_Info->addMemo("I_Remark", "I_REMARK", 8, true);
  p.dbmI_Attach = p.pnI_Info->addMemo("I_Attach", "I_ATTACH", 5, true);
  p.tsI_Info = page(p.pnI_Info);

  p.pnU_Info = new ui::FieldPanel(entry, 3);
  p.pnU_Info->addEdit("U_No", "U_NO");
  p.pnU_Info->addDate("U_Date", "U_DATE");
  p.pnU_Info->newRow();
  p.pnU_Info->addEdit("U_Title", "U_TITLE", 3);
  p.pnU_Info->addMemo("U_Remark", "U_REMARK", 8, true);
  p.pnU_Info->addMemo("U_Attach", "U_ATTACH", 5, true);
  p.tsU_Info = page(p.pnU_Info);

  // Own side on the left, the partner's beside it, row by row.
  p.pnBasic = new ui::FieldPanel(entry, 2);
  // Parts run outside and sides inside, so each two-column row pairs a field with its partner:
  // "I_Code" bound to I_CODE beside "U_Code" bound to U_CODE.
  for (const char* part : {"Code", "Name", "DepName", "AttName", "EMail"})
    for (const char* side : {"I_", "U_"}) {
      QString caption = QString(side) + part;
      p.pnBasic->addEdit(caption, caption.toUpper().toStdString());
    }
  p.tsBasic = page(p.pnBasic);

  p.pnFlag = new ui::FieldPanel(entry, 3);
  p.pnFlag->addCombo("Reply", "REPLY", {"Auto", "UpDate", "No"});
  p.pnFlag->addCombo("Mail", "MAIL", {"New", "Reply"});
  p.pnFlag->addEdit("AutRpyNote", "AUTRPYNOTE");
  p.logGrid = new ui::DBGrid;
  p.logGrid->setObjectName("dbgSndMailRegu");
  p.logGrid->setColumns({GridColumn("I_NO", {}, 14), GridColumn("Action", {}, 10), GridColumn("MAIL", {}, 8),
                         GridColumn("LOGNOTE", {}, 24)});
  // The log grid and navigator use the second source, so the Flag tab shows the log under the
  // entry's flags.
  p.logGrid->setDataSource(log);
  p.logNavigator = new ui::DBNavigator(log, {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last});
  p.logNavigator->setObjectName("dbnSndMailRegu");
  auto* logArea = new QWidget;
  auto* logColumn = new QVBoxLayout(logArea);
  logColumn->setContentsMargins(0, 0, 0, 0);
  logColumn->addWidget(p.logNavigator, 0, Qt::AlignLeft);
  logColumn->addWidget(p.logGrid, 1);
  p.tsFlag = page(p.pnFlag, logArea);

  p.tabs->addTab(p.tsI_Info, "I_Info");
  p.tabs->addTab(p.tsU_Info, "U_Info");
  p.tabs->addTab(p.tsBasic, "Basic");
  p.tabs->addTab(p.tsFlag, "Flag");

  p.browse = new ui::DBGrid;
  p.browse->setObjectName("dbgMailRegu");
  p.browse->setColumns({GridColumn("I_NO", "I_No", 14), GridColumn("I_DATE", "I_Date", 11),
                        GridColumn("I_TITLE", "I_Title", 30), GridColumn("U_NO", "U_No", 14),
                        GridColumn("I_CODE", "I_Code", 12), GridColumn("I_NAME", "I_Name", 20),
                        GridColumn("REPLY", "Reply", 7), GridColumn("MAIL", "Mail", 7)});
  p.browse->setDataSource(entry);

  // The text a user types is handled after the edit took it, so the first
  // character of a new number still reaches the record.
  auto* number = p.dbfI_No;
  // Captures a copy of the pages; only its widget pointers are used, so the copy works after build
  // returns. A change not typed by the user (a new record) relocks by the new text.
  QObject::connect(number, &QLineEdit::textChanged, number, [p] {
    if (!p.dbfI_No->isModified()) p.lockNumber();
  });
  QObject::connect(number, &QLineEdit::textEdited, number, [p] { p.lockNumber(); });
  // Sets the state before any record is shown: the field is empty, so it starts editable.
  p.lockNumber();
  return p;
}

void MailReguPages::browseClick(ui::ViewSwitch* views) const {
  tabs->setCurrentWidget(tsI_Info);
  // I_Info is selected first, so the detail view opens on the first tab whenever it is shown.
  views->toggle();
}

ui::ViewSwitch* MailReguPages::place(QDialog* window, QWidget* top, QPushButton* browseButton) const {
  auto* detail = new QWidget;
  auto* detailColumn = new QVBoxLayout(detail);
  detailColumn->setContentsMargins(4, 4, 4, 4);
  detailColumn->addWidget(tabs);
  auto* views = new ui::ViewSwitch(browse, detail, browseButton, window);
  views->setObjectName("views");
  // Starts on detail; each window's FormShow toggles once so it opens on the other view.
  views->showDetail();
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(top);
  layout->addWidget(views, 1);
  // The window is at least 130 average characters wide, or its size hint when that is wider, and
  // 40 lines high.
  window->resize(std::max(window->sizeHint().width(), window->fontMetrics().averageCharWidth() * 130),
                 window->fontMetrics().height() * 40);
  return views;
}

// A number can be typed only while the field is empty: "" stays editable, "R1" becomes read-only.
void MailReguPages::lockNumber() const { dbfI_No->setReadOnly(!dbfI_No->text().isEmpty()); }

namespace {

QPushButton* barButton(QWidget* parent, const char* name, const QString& caption) {
  return ui::pushButton(parent, name, caption, ui::ButtonFocus::Keeps);
}

}  // namespace

TfmMailRegu::TfmMailRegu(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmMailRegu");
  setWindowTitle("Regular Mail");
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

  dsMailRegu = new ui::DataSource(&dm_.tblMailRegu, this);
  dsSndMailRegu = new ui::DataSource(&dm_.tblSndMailRegu, this);
  // done asks this object through mayClose before the window may close with pending changes.
  unposted_ = new ui::UnpostedChanges(this, {dsMailRegu, dsSndMailRegu}, &dm_.prompt());
  for (auto* ds : {dsMailRegu, dsSndMailRegu}) ds->setPrompt(&dm_.prompt());

  pnTop = new QWidget(this);
  pnTop->setObjectName("pnTop");
  auto* bar = new QHBoxLayout(pnTop);
  bar->setContentsMargins(6, 4, 6, 4);
  pdNew = barButton(pnTop, "pdNew", "Append");
  pdCopy = barButton(pnTop, "pdCopy", "Copy");
  dbnMailRegu = new ui::DBNavigator(dsMailRegu, ui::DBNavigator::standardButtons(), pnTop);
  dbnMailRegu->setObjectName("dbnMailRegu");
  dbnMailRegu->setConfirmDelete(true);
  pdUpdateClient = barButton(pnTop, "pdUpdateClient", "Upd Client");
  pdSendmail = barButton(pnTop, "pdSendmail", "Send Mail");
  pdBrowse = barButton(pnTop, "pdBrowse", "Browse");
  pdPrint = barButton(pnTop, "pdPrint", "Print");
  pdExit = barButton(pnTop, "pdExit", "Exit");
  pdBackup = barButton(pnTop, "pdBackup", "Backup");
  bar->addWidget(pdNew);
  bar->addWidget(pdCopy);
  bar->addWidget(dbnMailRegu);
  for (QPushButton* b : {pdUpdateClient, pdSendmail, pdBrowse, pdPrint, pdExit, pdBackup}) bar->addWidget(b);
  bar->addStretch(1);
  // The navigator's minimum width is held at its size hint, so the bar cannot shrink its buttons.
  dbnMailRegu->setMinimumWidth(dbnMailRegu->sizeHint().width());
  const std::pair<QPushButton*, void (TfmMailRegu::*)()> handlers[] = {
      {pdNew, &TfmMailRegu::pdNewClick},          {pdCopy, &TfmMailRegu::pdCopyClick},
      {pdUpdateClient, &TfmMailRegu::pdUpdateClientClick}, {pdSendmail, &TfmMailRegu::pdSendmailClick},
      {pdBrowse, &TfmMailRegu::pdBrowseClick},    {pdExit, &TfmMailRegu::pdExitClick},
      {pdBackup, &TfmMailRegu::pdBackupClick},    {pdPrint, &TfmMailRegu::pdPrintClick}};
  // clicked's bool is dropped, since each handler takes no arguments.
  for (auto [button, handler] : handlers) connect(button, &QPushButton::clicked, this, handler);

  pages = MailReguPages::build(dsMailRegu, dsSndMailRegu);
  dbgMailRegu = pages.browse;
  dbfI_No = pages.dbfI_No;
  dbmI_Attach = pages.dbmI_Attach;
  // Mouse events of a text area arrive at its viewport, so the filter watches the viewport, not
  // the memo.
  dbmI_Attach->viewport()->installEventFilter(this);

  views = pages.place(this, pnTop, pdBrowse);
}

void TfmMailRegu::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmMailRegu::FormShow() {
  // If opening fails, the error is shown and the rest still runs, touching only tables that are
  // active.
  ui::guarded(dm_.prompt(), [&] { regmail::openRegmailTables(dm_); });
  pdBrowseClick();
  ui::guarded(dm_.prompt(), [&] {
    for (store::Table* t : {&dm_.tblMailRegu, &dm_.tblSndMailRegu})
      if (t->active()) t->last();
  });
}

void TfmMailRegu::FormCloseQuery() {
  ui::guarded(dm_.prompt(), [&] { regmail::closeRegmailTables(dm_); });
}

void TfmMailRegu::done(int result) {
  // A refused close returns with the window open. After the first allowed close, closed_ skips the
  // check and the table closing on later calls.
  if (!closed_ && !unposted_->mayClose()) return;
  if (!closed_) {
    closed_ = true;
    FormCloseQuery();
  }
  QDialog::done(result);
}

bool TfmMailRegu::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dbmI_Attach->viewport() && event->type() == QEvent::MouseButtonRelease) {
    dbmI_AttachClick();
    // The release is consumed, so the memo does not handle it too.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfmMailRegu::pdBrowseClick() { pages.browseClick(views); }

void TfmMailRegu::showNewEntry() { views->showDetail(); }

void TfmMailRegu::dbfI_NoChange() { pages.lockNumber(); }

void TfmMailRegu::dbmI_AttachClick() {
  ui::guarded(dm_.prompt(), [&] { regmail::pickAttachment(dm_); });
}

void TfmMailRegu::pdNewClick() {
  TfmNewMailReg dialog(dm_, this);
  // Only an accepted Append dialog switches to the detail view; a cancel leaves the view as it
  // was.
  if (dialog.exec() == QDialog::Accepted) showNewEntry();
}

void TfmMailRegu::pdCopyClick() {
  ui::guarded(dm_.prompt(), [&] { regmail::copyEntry(dm_); });
}

void TfmMailRegu::pdUpdateClientClick() {
  ui::guarded(dm_.prompt(), [&] { regmail::updateClient(dm_); });
}

void TfmMailRegu::pdSendmailClick() {
  ui::guarded(dm_.prompt(), [&] { regmail::sendEntry(dm_); });
}

void TfmMailRegu::pdBackupClick() {
  ui::guarded(dm_.prompt(), [&] { regmail::backupEntry(dm_); });
}

void TfmMailRegu::pdPrintClick() {
  // printRegmailWithDialog shows kICodeEmpty for an empty number and reports its own failures
  // through the prompt.
  print::printRegmailWithDialog(this, dm_, dm_.tblMailRegu.asString("I_NO"));
}

// Closing a dialog ends in done(), so Exit also goes through the unposted check and the table
// closing.
void TfmMailRegu::pdExitClick() { close(); }
