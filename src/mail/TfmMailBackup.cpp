/*
 * Builds a two-tab dialog over the in-box and out-box backup tables. Each tab is a read-only grid
 * with a read-only field panel beneath it and a navigator that can move, delete, refresh and
 * bookmark but not write. The out-box grid gets its columns through a TReceiptColumn, which adds
 * the Receipt column; the in-box grid has none. Showing the window opens both tables at their last
 * row and then reads the receipt states again.
 */
#include "mail/TfmMailBackup.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"

namespace {

using ui::GridColumn;
using ui::NavButton;

// A backup is looked at and cleared out, never written: no insert, edit or post.
const std::vector<NavButton> kBackupButtons = {
    NavButton::First,  NavButton::PriorPage, NavButton::Prior,        NavButton::Next,
    NavButton::NextPage, NavButton::Last,    NavButton::Delete,       NavButton::Cancel,
    NavButton::Refresh, NavButton::SaveBookmark, NavButton::RestoreBookmark};

// The fields under both grids; only the attachment field differs by table.
void addMailFields(ui::FieldPanel* f, const std::string& attachField) {
  f->addEdit("Title", "Title", 2);
  for (const char* name : {"I_No", "I_Code", "U_No", "U_Code", "FmAddr", "ToAddr", "MailFrom", "MailTo"})
    f->addEdit(name, name);
  f->addMemo("Lines", "Lines");
  f->addMemo("Attach", attachField);
}

}  // namespace

TfmMailBackup::TfmMailBackup(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm), receipts_(dm) {
  setObjectName("fmMailBackup");
  setWindowTitle("MailBox Backup");

  dsInBoxBackup = new ui::DataSource(&dm_.tblInBoxBackup, this);
  dsInBoxBackup->setObjectName("dsInBoxBackup");
  dsoutBoxBackup = new ui::DataSource(&dm_.tblOutBoxBackup, this);
  dsoutBoxBackup->setObjectName("dsoutBoxBackup");
  for (auto* ds : {dsInBoxBackup, dsoutBoxBackup}) ds->setPrompt(&dm_.prompt());

  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");

  tsInBox = new ui::GridPage(dsInBoxBackup, kBackupButtons, 2);
  tsInBox->setObjectName("tsInBox");
  // Delete is the only navigator button that changes a table, so it asks before it removes a row.
  tsInBox->navigator()->setConfirmDelete(true);
  pdExit = tsInBox->addButton("Exit");
  pdExit->setObjectName("pdExit");
  tsInBox->grid()->setReadOnly(true);
  tsInBox->grid()->setColumns({{"InDate", {}, 8}, {"InTime", {}, 8}, {"Type", {}, 10}, {"Table", {}, 10},
                               {"CateName", {}, 8}, {"Mail", {}, 9}, {"Reply", {}, 8}, {"UserCode", {}, 8},
                               {"MailNote", {}, 24}, {"SendFlag", {}, 7}, {"InFlag", {}, 4}, {"PassFlag", {}, 7}});
  tsInBox->fields()->setReadOnly(true);
  addMailFields(tsInBox->fields(), "AttachFile");
  PageControl1->addTab(tsInBox, "InBox");

  tsOutBox = new ui::GridPage(dsoutBoxBackup, kBackupButtons, 2);
  tsOutBox->setObjectName("tsOutBox");
  tsOutBox->navigator()->setConfirmDelete(true);
  Exit = tsOutBox->addButton("Exit");
  Exit->setObjectName("Exit");
  tsOutBox->grid()->setReadOnly(true);
  // Passing the columns through receipts_ instead of setColumns puts the Receipt column after
  // MailNote and colours the alarming rows; receipts_ is a member, so it lives as long as the grid
  // it paints.
  receipts_.addTo(tsOutBox->grid(), {{"OutDate", {}, 9}, {"OutTime", {}, 8}, {"Type", {}, 8}, {"Table", {}, 12},
                                {"CateName", {}, 8}, {"Mail", {}, 8}, {"Reply", {}, 8}, {"UserCode", {}, 8},
                                {"MailNote", {}, 24}, {"SendFlag", {}, 7}});
  tsOutBox->fields()->setReadOnly(true);
  addMailFields(tsOutBox->fields(), "Attach");
  PageControl1->addTab(tsOutBox, "OutBox");
  PageControl1->setCurrentWidget(tsOutBox);

  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });
  connect(Exit, &QPushButton::clicked, this, [this] { ExitClick(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl1);
  // As wide as the widest grid needs, so that every column shows.
  resize(sizeHint().width(), fontMetrics().height() * 36);
}

void TfmMailBackup::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Only shows the program asks for call FormShow; a spontaneous show, such as the window system
  // restoring the window, leaves the tables and their current rows as they were.
  if (!e->spontaneous()) FormShow();
}

void TfmMailBackup::FormShow() {
  ui::guarded(dm_.prompt(), [&] {
    dm_.tblInBoxBackup.open();
    dm_.tblInBoxBackup.last();
    dm_.tblOutBoxBackup.open();
    dm_.tblOutBoxBackup.last();
  });
  // Runs after the guarded block, not inside it; the receipt column reads its own files and
  // reports its own read errors.
  receipts_.refresh();
}

// Both Exit buttons, one on each page, only close the dialog.
void TfmMailBackup::pdExitClick() { close(); }
void TfmMailBackup::ExitClick() { close(); }
