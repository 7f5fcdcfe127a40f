/*
 * Builds lines for the current trade document one at a time. Either look-up fills the shared
 * TItemEditsPanel when its Confirm is pressed: the client's items through qryClieItem, or the
 * catalogue through tblCItem. Button2 appends the panel's edits as a line, and the panel is
 * cleared after each successful append and on Cancel. Every trade call and data source reports
 * through dm_.prompt(). However the dialog ends, done presses the owner's recalculation button
 * once, so the amounts match the lines added.
 */
#include "trade/TfmItemAppend.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

namespace {

std::string s(const QString& q) { return q.toStdString(); }

// Lays out one look-up row: a label, the combo taking the spare width, and its Confirm button. The
// box has no parent until the caller adds it to a layout.
QGroupBox* lookupGroup(const char* caption, const char* label, ui::DBLookupCombo* combo, QPushButton* confirm) {
  auto* box = new QGroupBox(caption);
  auto* row = new QHBoxLayout(box);
  row->addWidget(new QLabel(label));
  row->addWidget(combo, 1);
  row->addWidget(confirm);
  return box;
}

}  // namespace

TfmItemAppend::TfmItemAppend(data::TdmParceLink& dm, QPushButton* reCalAmt, QWidget* parent)
    : QDialog(parent), dm_(dm), reCalAmt_(reCalAmt) {
  setObjectName("fmItemAppend");
  setWindowTitle("Item Append");

  // Both look-ups share these columns: item number 20 wide and name 40 wide, each keyed on
  // I_ITEMNO.
  const std::vector<ui::GridColumn> columns = {ui::GridColumn("I_ItemNo", "I_ItemNo", 20),
                                               ui::GridColumn("I_ItemName", "I_ItemName", 40)};
  dsClieItem = new ui::DataSource(&dm_.qryClieItem, this);
  dsCItem = new ui::DataSource(&dm_.tblCItem, this);
  dblcClieItemAdd = new ui::DBLookupCombo(this);
  dblcClieItemAdd->setObjectName("dblcClieItemAdd");
  dblcClieItemAdd->setListSource(dsClieItem, "I_ITEMNO", columns);
  dblcItemAdd = new ui::DBLookupCombo(this);
  dblcItemAdd->setObjectName("dblcItemAdd");
  dblcItemAdd->setListSource(dsCItem, "I_ITEMNO", columns);
  // Errors raised while a list is loaded are shown through the same prompt as the trade calls.
  for (auto* ds : {dsClieItem, dsCItem}) ds->setPrompt(&dm_.prompt());
  for (auto* c : {dblcClieItemAdd, dblcItemAdd}) {
    c->setShowTitles(true);
    c->setMinimumWidth(c->fontMetrics().averageCharWidth() * 22);
  }
  Button3 = ui::pushButton(this, "Button3", "Confirm");
  Button4 = ui::pushButton(this, "Button4", "Confirm");

  using trade::ItemEdits;
  auto* middle = new QGroupBox;
  // Each entry maps a label and a widget name to an ItemEdits member. The three entries marked
  // true are the client's terms, which are also painted red below. The widget names given here are
  // the exact ones the edit() lookups that follow must use.
  pnEdits = new TItemEditsPanel({{"I_ItemNo", "dfI_ItemNo", &ItemEdits::itemNo},
                                 {"I_ItemName", "dfI_Itemname", &ItemEdits::itemName},
                                 {"I_Barcode", "dfI_Barcode", &ItemEdits::barcode},
                                 {"TaxType", "cbTaxType", &ItemEdits::taxType},
                                 {"TaxRate", "dftaxRate", &ItemEdits::taxRate},
                                 {"StdUnit", "dfStdUnit", &ItemEdits::stdUnit},
                                 {"I_Qty", "dfI_Qty", &ItemEdits::qty},
                                 {"ListPrice", "dfListPrice", &ItemEdits::listPrice, true},
                                 {"DiscRatio", "dfDiscRatio", &ItemEdits::discRatio, true},
                                 {"DiscPrice", "dfDiscPrice", &ItemEdits::discPrice, true},
                                 {"I_Price", "dfI_Price", &ItemEdits::price},
                                 {"Disc%", "dfDisc", &ItemEdits::disc}},
                                middle);
  (new QVBoxLayout(middle))->addWidget(pnEdits);
  dfI_ItemNo = pnEdits->edit("dfI_ItemNo");
  dfI_Itemname = pnEdits->edit("dfI_Itemname");
  dfI_Barcode = pnEdits->edit("dfI_Barcode");
  cbTaxType = pnEdits->taxType();
  dftaxRate = pnEdits->edit("dftaxRate");
  dfStdUnit = pnEdits->edit("dfStdUnit");
  dfI_Qty = pnEdits->edit("dfI_Qty");
  dfListPrice = pnEdits->edit("dfListPrice");
  dfDiscRatio = pnEdits->edit("dfDiscRatio");
  dfDiscPrice = pnEdits->edit("dfDiscPrice");
  dfI_Price = pnEdits->edit("dfI_Price");
  dfDisc = pnEdits->edit("dfDisc");
  // What the client agreed is shown, not typed.
  for (auto* e : {dfListPrice, dfDiscRatio, dfDiscPrice}) {
    QPalette red = e->palette();
    red.setColor(QPalette::Text, Qt::red);
    e->setPalette(red);
  }

  Button2 = ui::pushButton(this, "Button2", "Confirm");
  pbCancel = ui::pushButton(this, "pbCancel", "Cancel");
  pdExit = ui::pushButton(this, "pdExit", "Exit");
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(pbCancel, &QPushButton::clicked, this, [this] { pbCancelClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });

  auto* lookups = new QHBoxLayout;
  lookups->addWidget(lookupGroup("ClieItemAdd", "ClieItemNo", dblcClieItemAdd, Button3));
  lookups->addWidget(lookupGroup("ItemAdd", "ItemNo", dblcItemAdd, Button4));
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  for (auto* b : {Button2, pbCancel, pdExit}) bottom->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(lookups);
  layout->addWidget(middle);
  layout->addLayout(bottom);
}

void TfmItemAppend::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TfmItemAppend::FormShow() { clearEdits(); }

void TfmItemAppend::clearEdits() {
  dblcClieItemAdd->setEditText({});
  dblcItemAdd->setEditText({});
  // Both look-up texts and every edit are reset, so the next line starts from the cleared values
  // of trade::clearedItemEdits.
  pnEdits->setEdits(trade::clearedItemEdits());
}

void TfmItemAppend::Button3Click() {
  ui::guarded(dm_.prompt(), [&] {
    // The look-up works on a copy of the panel's current edits. The panel is rewritten only when
    // fillFromClientItem returns true, so a look-up that finds nothing leaves it untouched.
    trade::ItemEdits e = pnEdits->edits();
    if (trade::fillFromClientItem(dm_, e, s(dblcClieItemAdd->text()))) pnEdits->setEdits(e);
  });
}

void TfmItemAppend::Button4Click() {
  ui::guarded(dm_.prompt(), [&] {
    trade::ItemEdits e = pnEdits->edits();
    // Works the same way as Button3Click, but from the catalogue item typed or chosen in
    // dblcItemAdd.
    if (trade::fillFromCatalogue(dm_, e, s(dblcItemAdd->text()))) pnEdits->setEdits(e);
  });
}

void TfmItemAppend::Button2Click() {
  bool appended = false;
  // appendItemLine gives an empty optional on refusal, and only a value counts as appended.
  ui::guarded(dm_.prompt(), [&] { appended = trade::appendItemLine(dm_, pnEdits->edits()).has_value(); });
  // A refused line keeps what was typed, so it can be put right.
  if (appended) clearEdits();
}

void TfmItemAppend::pbCancelClick() { clearEdits(); }

// QDialog turns a close into reject(), so leaving by Exit still passes through done.
void TfmItemAppend::pdExitClick() { close(); }

void TfmItemAppend::done(int result) {
  // However the dialog is left, the amounts follow the lines it added.
  if (!left_) {
    left_ = true;
    if (reCalAmt_) reCalAmt_->click();
  }
  QDialog::done(result);
}
