/*
 * Builds the edit dialog as a two-column field panel over the client item source, with Confirm,
 * Cancel and Exit. Confirm moves whatever is typed into dbisClieItem's record, then lets
 * master::confirmClientItem fill the defaults and post. Cancel drops unposted changes and keeps
 * the dialog open; Exit closes it rejected.
 */
#include "master/TfmClieitemEdit.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "master/MasterOperations.h"
#include "ui/DBEdit.h"
#include "ui/QtPrompt.h"

TfmClieitemEdit::TfmClieitemEdit(data::TdmParceLink& dm, ui::DataSource* dsClieItem2, QWidget* parent)
    : QDialog(parent), dm_(dm), ds_(dsClieItem2) {
  setObjectName("fmClieitemEdit");
  setWindowTitle("Edit Client Item");
  pnFields = new ui::FieldPanel(ds_, 2, this);
  pnFields->setObjectName("pnFields");
  for (const char* f : {"I_ItemNo", "I_ItemName"}) pnFields->addEdit(f, f);
  // The caption is spelled I_BarCode while the field it edits is I_Barcode.
  pnFields->addEdit("I_BarCode", "I_Barcode");
  pnFields->addCombo("TaxType", "TaxType", {"Exem", "Excl", "Incl"});
  for (const char* f : {"TaxRate", "StdUnit", "ListPrice", "DiscRatio", "I_Qty", "I_Price", "StkUnit", "StkRatio",
                        "PackUnit", "PackRatio"})
    pnFields->addEdit(f, f);
  pnFields->addEdit("Template", "Template")->setToolTip("Please Enter Y");

  pbConfirm = new QPushButton("Confirm", this);
  pbConfirm->setObjectName("pbConfirm");
  pbCancel = new QPushButton("Cancel", this);
  pbCancel->setObjectName("pbCancel");
  pbExit = new QPushButton("Exit", this);
  pbExit->setObjectName("pbExit");
  connect(pbConfirm, &QPushButton::clicked, this, [this] { pbConfirmClick(); });
  connect(pbCancel, &QPushButton::clicked, this, [this] { pbCancelClick(); });
  connect(pbExit, &QPushButton::clicked, this, [this] { pbExitClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (auto* b : {pbConfirm, pbCancel, pbExit}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnFields);
  layout->addLayout(buttons);
}

void TfmClieitemEdit::pbConfirmClick() {
  bool done = false;
  ui::guarded(dm_.prompt(), [&] {
    store::Table& t = dm_.dbisClieItem;
    // The defaults look at what the edits hold, typed or not.
    if (t.active() && t.state() == store::State::Browse && !t.isEmpty()) t.edit();
    // Edit has to come first so that a browsing row leaves Browse state; only then are the typed
    // texts written into the record, where the default rules read them.
    if (t.active() && t.state() != store::State::Browse) ds_->flushWriters();
    done = master::confirmClientItem(dm_);
  });
  // done stays false when guarded catches an error or confirmClientItem refuses, and the dialog
  // then stays open on the same row.
  if (done) accept();
}

void TfmClieitemEdit::pbCancelClick() {
  ui::guarded(dm_.prompt(), [&] {
    if (dm_.dbisClieItem.active()) dm_.dbisClieItem.cancel();
  });
}
