#include "trade/TfmItemAppend.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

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
  for (auto* ds : {dsClieItem, dsCItem}) ds->setPrompt(&dm_.prompt());
  for (auto* c : {dblcClieItemAdd, dblcItemAdd}) {
    c->setShowTitles(true);
    c->setMinimumWidth(c->fontMetrics().averageCharWidth() * 22);
  }
  Button3 = new QPushButton("Confirm", this);
  Button3->setObjectName("Button3");
  Button4 = new QPushButton("Confirm", this);
  Button4->setObjectName("Button4");

  auto edit = [this](const char* name, bool readOnly = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    if (readOnly) {
      e->setReadOnly(true);
      QPalette red = e->palette();
      red.setColor(QPalette::Text, Qt::red);
      e->setPalette(red);
    }
    return e;
  };
  dfI_ItemNo = edit("dfI_ItemNo");
  dfI_Itemname = edit("dfI_Itemname");
  dfI_Barcode = edit("dfI_Barcode");
  cbTaxType = new QComboBox(this);
  cbTaxType->setObjectName("cbTaxType");
  cbTaxType->setEditable(true);
  cbTaxType->setInsertPolicy(QComboBox::NoInsert);
  cbTaxType->addItems({"Exem", "Excl", "Incl"});
  dftaxRate = edit("dftaxRate");
  dfStdUnit = edit("dfStdUnit");
  dfI_Qty = edit("dfI_Qty");
  dfListPrice = edit("dfListPrice", true);
  dfDiscRatio = edit("dfDiscRatio", true);
  dfDiscPrice = edit("dfDiscPrice", true);
  dfI_Price = edit("dfI_Price");
  dfDisc = edit("dfDisc");

  auto* middle = new QGroupBox;
  auto* grid = new QGridLayout(middle);
  const std::pair<const char*, QWidget*> fields[] = {
      {"I_ItemNo", dfI_ItemNo},   {"I_ItemName", dfI_Itemname}, {"I_Barcode", dfI_Barcode},
      {"TaxType", cbTaxType},     {"TaxRate", dftaxRate},       {"StdUnit", dfStdUnit},
      {"I_Qty", dfI_Qty},         {"ListPrice", dfListPrice},   {"DiscRatio", dfDiscRatio},
      {"DiscPrice", dfDiscPrice}, {"I_Price", dfI_Price},       {"Disc%", dfDisc}};
  int i = 0;
  for (auto [label, widget] : fields) {
    // Two columns of label and edit; the name gets the width it needs.
    int row = i / 2, col = (i % 2) * 2;
    grid->addWidget(new QLabel(label), row, col);
    grid->addWidget(widget, row, col + 1);
    ++i;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  dfI_Itemname->setMinimumWidth(dfI_Itemname->fontMetrics().averageCharWidth() * 30);

  Button2 = new QPushButton("Confirm", this);
  Button2->setObjectName("Button2");
  pbCancel = new QPushButton("Cancel", this);
  pbCancel->setObjectName("pbCancel");
  pdExit = new QPushButton("Exit", this);
  pdExit->setObjectName("pdExit");
  for (auto* b : {Button2, Button3, Button4, pbCancel, pdExit}) b->setAutoDefault(false);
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

trade::ItemEdits TfmItemAppend::edits() const {
  trade::ItemEdits e;
  e.itemNo = s(dfI_ItemNo->text());
  e.itemName = s(dfI_Itemname->text());
  e.barcode = s(dfI_Barcode->text());
  e.taxType = s(cbTaxType->currentText());
  e.taxRate = s(dftaxRate->text());
  e.stdUnit = s(dfStdUnit->text());
  e.qty = s(dfI_Qty->text());
  e.listPrice = s(dfListPrice->text());
  e.discRatio = s(dfDiscRatio->text());
  e.discPrice = s(dfDiscPrice->text());
  e.price = s(dfI_Price->text());
  e.disc = s(dfDisc->text());
  return e;
}

void TfmItemAppend::setEdits(const trade::ItemEdits& e) {
  dfI_ItemNo->setText(q(e.itemNo));
  dfI_Itemname->setText(q(e.itemName));
  dfI_Barcode->setText(q(e.barcode));
  cbTaxType->setCurrentIndex(-1);
  cbTaxType->setEditText(q(e.taxType));
  dftaxRate->setText(q(e.taxRate));
  dfStdUnit->setText(q(e.stdUnit));
  dfI_Qty->setText(q(e.qty));
  dfListPrice->setText(q(e.listPrice));
  dfDiscRatio->setText(q(e.discRatio));
  dfDiscPrice->setText(q(e.discPrice));
  dfI_Price->setText(q(e.price));
  dfDisc->setText(q(e.disc));
}

void TfmItemAppend::clearEdits() {
  dblcClieItemAdd->setEditText({});
  dblcItemAdd->setEditText({});
  setEdits(trade::clearedItemEdits());
}

void TfmItemAppend::Button3Click() {
  ui::guarded(dm_.prompt(), [&] {
    trade::ItemEdits e = edits();
    if (trade::fillFromClientItem(dm_, e, s(dblcClieItemAdd->text()))) setEdits(e);
  });
}

void TfmItemAppend::Button4Click() {
  ui::guarded(dm_.prompt(), [&] {
    trade::ItemEdits e = edits();
    if (trade::fillFromCatalogue(dm_, e, s(dblcItemAdd->text()))) setEdits(e);
  });
}

void TfmItemAppend::Button2Click() {
  bool appended = false;
  ui::guarded(dm_.prompt(), [&] { appended = trade::appendItemLine(dm_, edits()).has_value(); });
  // A refused line keeps what was typed, so it can be put right.
  if (appended) clearEdits();
}

void TfmItemAppend::pbCancelClick() { clearEdits(); }

void TfmItemAppend::pdExitClick() { close(); }

void TfmItemAppend::done(int result) {
  // However the dialog is left, the amounts follow the lines it added.
  if (!left_) {
    left_ = true;
    if (reCalAmt_) reCalAmt_->click();
  }
  QDialog::done(result);
}
