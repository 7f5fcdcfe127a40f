/*
 * Edits the tblTmpIni rows in one grid under a navigator bar with an exit button. The constructor
 * only wires controls. The table opens on the first show (showEvent, then FormShow). It closes in
 * done, and only after the unposted-changes guard has let the window close.
 */
#include "master/TfmDefaultIni.h"

#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/NavigatorBar.h"
#include "ui/QtPrompt.h"

TfmDefaultIni::TfmDefaultIni(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmDefaultIni");
  setWindowTitle("Default Ini Files");
  dsTmpIni = new ui::DataSource(&dm_.tblTmpIni, this);
  // The guard watches dsTmpIni and asks through the data module's prompt; done consults it before
  // anything is closed.
  unposted_ = new ui::UnpostedChanges(this, {dsTmpIni}, &dm_.prompt());
  dsTmpIni->setObjectName("dsTmpIni");
  dsTmpIni->setPrompt(&dm_.prompt());

  auto bar = ui::makeNavigatorBar(dsTmpIni, this);
  QWidget* top = bar.widget;
  dbnTmpIni = bar.navigator;
  dbnTmpIni->setObjectName("dbnTmpIni");
  dbnTmpIni->setConfirmDelete(true);
  pdExit = bar.exit;
  pdExit->setObjectName("pdExit");
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });

  dbgTmpIni = new ui::DBGrid(this);
  dbgTmpIni->setObjectName("dbgTmpIni");
  // TABLE shows 10 characters of the 20 the field holds, but takes only 16.
  ui::GridColumn table("TABLE", "Table", 10);
  dbgTmpIni->setColumns({{"Type", "Type", 12}, table, {"Mail", "Mail", 8}, {"Pack", "Pack", 20},
                         {"UnPack", "UnPack", 20}});
  dbgTmpIni->setDataSource(dsTmpIni);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(top);
  layout->addWidget(dbgTmpIni, 1);
  // Room for the five columns (70 characters) with cell padding, header and scroll bar.
  const int chars = fontMetrics().averageCharWidth();
  // The window is at least the navigator and exit button plus 40 pixels wide, and otherwise 125
  // average characters wide by 60 high; at 7 pixels a character that is 875 by 420.
  resize(std::max(dbnTmpIni->sizeHint().width() + pdExit->sizeHint().width() + 40, chars * 125), chars * 60);
}

void TfmDefaultIni::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // showEvent runs on every show, so the flag keeps the table from being opened again after the
  // first.
  if (shown_) return;
  shown_ = true;
  FormShow();
}

void TfmDefaultIni::FormShow() {
  ui::guarded(dm_.prompt(), [&] { dm_.tblTmpIni.open(); });
}

void TfmDefaultIni::done(int result) {
  // Returning here skips QDialog::done, so the window stays open and tblTmpIni stays open with the
  // pending edits.
  if (!unposted_->mayClose()) return;
  ui::guarded(dm_.prompt(), [&] { dm_.tblTmpIni.close(); });
  QDialog::done(result);
}
