/*
 * Edits the current line of dm_.tblTransSub through a TItemEditsPanel. Each time the program shows
 * the dialog, it loads the line with trade::lineEdits. Confirm passes the panel's edits to
 * trade::confirmLineEdits and closes with accept only when that call returns true. Exit calls
 * trade::cancelLineEdits and always closes with reject. Every trade call reports through
 * dm_.prompt().
 */
#include "trade/TfmItemUpdate.h"

#include <QHBoxLayout>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

TfmItemUpdate::TfmItemUpdate(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmItemUpdate");
  setWindowTitle("Item Update");
  using trade::ItemEdits;
  // The fields match the Append dialog's, but I_Price comes before the client's terms and the
  // widget names are "dfI_ItemName" and "dfTaxRate". The edit() lookups below must use these exact
  // spellings.
  pnEdits = new TItemEditsPanel({{"I_ItemNo", "dfI_ItemNo", &ItemEdits::itemNo},
                                 {"I_ItemName", "dfI_ItemName", &ItemEdits::itemName},
                                 {"I_Barcode", "dfI_Barcode", &ItemEdits::barcode},
                                 {"TaxType", "cbTaxType", &ItemEdits::taxType},
                                 {"TaxRate", "dfTaxRate", &ItemEdits::taxRate},
                                 {"StdUnit", "dfStdUnit", &ItemEdits::stdUnit},
                                 {"I_Qty", "dfI_Qty", &ItemEdits::qty},
                                 {"I_Price", "dfI_Price", &ItemEdits::price},
                                 {"ListPrice", "dfListPrice", &ItemEdits::listPrice, true},
                                 {"DiscRatio", "dfDiscRatio", &ItemEdits::discRatio, true},
                                 {"DiscPrice", "dfDiscPrice", &ItemEdits::discPrice, true},
                                 {"Disc%", "dfDisc", &ItemEdits::disc}},
                                this);
  // These are pointers to the panel's own widgets, found by the names given above. They stay valid
  // for as long as the panel lives.
  dfI_ItemNo = pnEdits->edit("dfI_ItemNo");
  dfI_ItemName = pnEdits->edit("dfI_ItemName");
  dfI_Barcode = pnEdits->edit("dfI_Barcode");
  cbTaxType = pnEdits->taxType();
  dfTaxRate = pnEdits->edit("dfTaxRate");
  dfStdUnit = pnEdits->edit("dfStdUnit");
  dfI_Qty = pnEdits->edit("dfI_Qty");
  dfI_Price = pnEdits->edit("dfI_Price");
  dfListPrice = pnEdits->edit("dfListPrice");
  dfDiscRatio = pnEdits->edit("dfDiscRatio");
  dfDiscPrice = pnEdits->edit("dfDiscPrice");
  dfDisc = pnEdits->edit("dfDisc");

  Button2 = ui::pushButton(this, "Button2", "Confirm");
  Button1 = ui::pushButton(this, "Button1", "Exit");
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pnEdits);
  layout->addLayout(buttons);
}

void TfmItemUpdate::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // spontaneous() is false only when the program shows the dialog, so restoring it from minimized
  // does not reload the line over pending edits.
  if (!e->spontaneous()) FormShow();
}

void TfmItemUpdate::FormShow() {
  std::optional<trade::ItemEdits> e;
  ui::guarded(dm_.prompt(), [&] { e = trade::lineEdits(dm_); });
  // When lineEdits gives nothing, or the guard fails, the panel keeps whatever it showed before.
  if (e) pnEdits->setEdits(*e);
}

void TfmItemUpdate::Button2Click() {
  bool done = false;
  ui::guarded(dm_.prompt(), [&] { done = trade::confirmLineEdits(dm_, pnEdits->edits()); });
  // A refusal keeps the dialog with what was typed.
  if (done) accept();
}

void TfmItemUpdate::Button1Click() {
  // reject follows whether or not the cancel succeeded, so Exit always closes the dialog.
  ui::guarded(dm_.prompt(), [&] { trade::cancelLineEdits(dm_); });
  reject();
}
