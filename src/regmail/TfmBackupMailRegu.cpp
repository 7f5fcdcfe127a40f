/*
 * Shows the registered mails already moved to the backup folder, with their backed-up log, on the
 * working window's pages. The constructor binds two data sources to tblBackupMailRegu and
 * tblMRSndBackup. The top bar gets a navigator with moves, a confirmed Delete and Refresh but no
 * insert or edit, plus Browse and Exit. MailReguPages builds and places the tabs, grid and view
 * switch. On first show the dialog toggles to the other view and moves each open table to its last
 * row; it opens and closes no tables itself.
 */
#include "regmail/TfmBackupMailRegu.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

using ui::NavButton;

TfmBackupMailRegu::TfmBackupMailRegu(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmBackupMailRegu");
  setWindowTitle("Regular Mail Backup ");
  setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

  dsBackupMailRegu = new ui::DataSource(&dm_.tblBackupMailRegu, this);
  dsMRSndBackup = new ui::DataSource(&dm_.tblMRSndBackup, this);
  // Errors raised through either data source are reported by the data module's prompt.
  for (auto* ds : {dsBackupMailRegu, dsMRSndBackup}) ds->setPrompt(&dm_.prompt());

  auto* top = new QWidget(this);
  top->setObjectName("pnTop");
  auto* bar = new QHBoxLayout(top);
  bar->setContentsMargins(6, 4, 6, 4);
  dbnBackupMailRegu =
      new ui::DBNavigator(dsBackupMailRegu,
                          {NavButton::First, NavButton::Prior, NavButton::Next, NavButton::Last, NavButton::Delete,
                           NavButton::Refresh},
                          top);
  dbnBackupMailRegu->setObjectName("dbnBackupMailRegu");
  dbnBackupMailRegu->setConfirmDelete(true);
  pdBrowse = ui::pushButton(top, "pdBrowse", "Browse", ui::ButtonFocus::Keeps);
  pdExit = ui::pushButton(top, "pdExit", "Exit", ui::ButtonFocus::Keeps);
  bar->addWidget(dbnBackupMailRegu);
  bar->addWidget(pdBrowse);
  bar->addWidget(pdExit);
  bar->addStretch(1);
  connect(pdBrowse, &QPushButton::clicked, this, [this] { pdBrowseClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });

  pages = MailReguPages::build(dsBackupMailRegu, dsMRSndBackup);
  views = pages.place(this, top, pdBrowse);
}

void TfmBackupMailRegu::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent runs on every show; the flag keeps FormShow to the first one.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmBackupMailRegu::FormShow() {
  // place left the detail view showing, so this toggle opens the window on the other view.
  pdBrowseClick();
  ui::guarded(dm_.prompt(), [&] {
    // Closed tables are skipped, because the menu is what opens them.
    for (store::Table* t : {&dm_.tblBackupMailRegu, &dm_.tblMRSndBackup})
      if (t->active()) t->last();
  });
}

void TfmBackupMailRegu::pdBrowseClick() { pages.browseClick(views); }

void TfmBackupMailRegu::pdExitClick() { close(); }
