/*
 * Offers two ways to fill the current document from the client's template: copy the template lines
 * in ("Copy"), or refresh the item data of the lines it already has ("Get"). Each time the program
 * shows the dialog, the mode is picked from the header's U_NO. Confirm runs the chosen trade
 * operation through dm_.prompt() and closes with accept only when that call reports success.
 */
#include "trade/TfmCopyTrans.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "trade/CopyFromTemplate.h"
#include "trade/CurrentDocument.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"
#include "ui/WindowTitle.h"

TfmCopyTrans::TfmCopyTrans(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmCopyTrans");
  setWindowTitle("Copy from Template");
  ui::widenForTitle(this);
  rgCopyTrans = new ui::RadioGroup("Copy Transation TPL", {"Copy", "Get"}, 2, this);
  rgCopyTrans->setObjectName("rgCopyTrans");
  rgItemInfor = new ui::RadioGroup("Item Infor", {"1 ClieItem", "All ClieItem"}, 2, this);
  rgItemInfor->setObjectName("rgItemInfor");
  // Starts on "All ClieItem". It matters only in Get mode, where it becomes the last argument of
  // refreshFromTemplate.
  rgItemInfor->setItemIndex(1);
  pdConfirm = ui::pushButton(this, "pdConfirm", "Confirm");
  pdExit = ui::pushButton(this, "pdExit", "Exit");
  connect(pdConfirm, &QPushButton::clicked, this, [this] { pdConfirmClick(); });
  connect(pdExit, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pdConfirm);
  buttons->addWidget(pdExit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(rgCopyTrans);
  layout->addWidget(rgItemInfor);
  layout->addLayout(buttons);
}

void TfmCopyTrans::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // spontaneous() is true for shows that come from the window system, such as restoring from
  // minimized, so the mode is reset only when the program shows the dialog.
  if (!e->spontaneous()) FormShow();
}

void TfmCopyTrans::FormShow() {
  // A received document has its lines already: refresh them rather than add.
  bool received = false;
  ui::guarded(dm_.prompt(), [&] { received = !trade::headerValue(dm_, "U_NO").empty(); });
  rgCopyTrans->setItemIndex(received ? 1 : 0);
}

void TfmCopyTrans::pdConfirmClick() {
  bool ran = ui::guarded(dm_.prompt(), [&] {
    // Index 1 is "Get". rgItemInfor index 0 ("1 ClieItem") passes false, and any other index
    // passes true.
    if (rgCopyTrans->itemIndex() == 1)
      trade::refreshFromTemplate(dm_, rgItemInfor->itemIndex() != 0);
    else
      trade::copyFromTemplate(dm_);
  });
  // When guarded returns false, the dialog stays open with the same choices.
  if (ran) accept();
}
