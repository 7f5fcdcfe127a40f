#include "trade/TfmItemUpdate.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "ui/QtPrompt.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

TfmItemUpdate::TfmItemUpdate(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmItemUpdate");
  setWindowTitle("Item Update");
  auto edit = [this](const char* name, bool readOnly = false) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setReadOnly(readOnly);
    return e;
  };
  dfI_ItemNo = edit("dfI_ItemNo");
  dfI_ItemName = edit("dfI_ItemName");
  dfI_Barcode = edit("dfI_Barcode");
  cbTaxType = new QComboBox(this);
  cbTaxType->setObjectName("cbTaxType");
  cbTaxType->setEditable(true);
  cbTaxType->setInsertPolicy(QComboBox::NoInsert);
  cbTaxType->addItems({"Exem", "Excl", "Incl"});
  dfTaxRate = edit("dfTaxRate");
  dfStdUnit = edit("dfStdUnit");
  dfI_Qty = edit("dfI_Qty");
  dfI_Price = edit("dfI_Price");
  dfListPrice = edit("dfListPrice", true);
  dfDiscRatio = edit("dfDiscRatio", true);
  dfDiscPrice = edit("dfDiscPrice", true);
  dfDisc = edit("dfDisc");

  auto* grid = new QGridLayout;
  const std::pair<const char*, QWidget*> fields[] = {
      {"I_ItemNo", dfI_ItemNo},   {"I_ItemName", dfI_ItemName}, {"I_Barcode", dfI_Barcode},
      {"TaxType", cbTaxType},     {"TaxRate", dfTaxRate},       {"StdUnit", dfStdUnit},
      {"I_Qty", dfI_Qty},         {"I_Price", dfI_Price},       {"ListPrice", dfListPrice},
      {"DiscRatio", dfDiscRatio}, {"DiscPrice", dfDiscPrice},   {"Disc%", dfDisc}};
  int i = 0;
  for (auto [label, widget] : fields) {
    int row = i / 2, col = (i % 2) * 2;
    grid->addWidget(new QLabel(label), row, col);
    grid->addWidget(widget, row, col + 1);
    ++i;
  }
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  dfI_ItemName->setMinimumWidth(dfI_ItemName->fontMetrics().averageCharWidth() * 30);

  Button2 = new QPushButton("Confirm", this);
  Button2->setObjectName("Button2");
  Button1 = new QPushButton("Exit", this);
  Button1->setObjectName("Button1");
  for (auto* b : {Button2, Button1}) b->setAutoDefault(false);
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
}

void TfmItemUpdate::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TfmItemUpdate::FormShow() {
  std::optional<trade::LineEdits> e;
  ui::guarded(dm_.prompt(), [&] { e = trade::lineEdits(dm_); });
  if (!e) return;
  dfI_ItemNo->setText(q(e->itemNo));
  dfI_ItemName->setText(q(e->itemName));
  dfI_Barcode->setText(q(e->barcode));
  cbTaxType->setCurrentIndex(-1);
  cbTaxType->setEditText(q(e->taxType));
  dfTaxRate->setText(q(e->taxRate));
  dfStdUnit->setText(q(e->stdUnit));
  dfI_Qty->setText(q(e->qty));
  dfI_Price->setText(q(e->price));
  dfListPrice->setText(q(e->listPrice));
  dfDiscRatio->setText(q(e->discRatio));
  dfDiscPrice->setText(q(e->discPrice));
  dfDisc->setText(q(e->disc));
}

trade::LineEdits TfmItemUpdate::edits() const {
  trade::LineEdits e;
  e.itemNo = s(dfI_ItemNo->text());
  e.itemName = s(dfI_ItemName->text());
  e.barcode = s(dfI_Barcode->text());
  e.taxType = s(cbTaxType->currentText());
  e.taxRate = s(dfTaxRate->text());
  e.stdUnit = s(dfStdUnit->text());
  e.qty = s(dfI_Qty->text());
  e.price = s(dfI_Price->text());
  e.listPrice = s(dfListPrice->text());
  e.discRatio = s(dfDiscRatio->text());
  e.discPrice = s(dfDiscPrice->text());
  e.disc = s(dfDisc->text());
  return e;
}

void TfmItemUpdate::Button2Click() {
  bool done = false;
  ui::guarded(dm_.prompt(), [&] { done = trade::confirmLineEdits(dm_, edits()); });
  // A refusal keeps the dialog with what was typed.
  if (done) accept();
}

void TfmItemUpdate::Button1Click() {
  ui::guarded(dm_.prompt(), [&] { trade::cancelLineEdits(dm_); });
  reject();
}
