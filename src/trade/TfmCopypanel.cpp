/*
 * Asks for the category of a copy of the current trade document and makes the copy with
 * trade::copyDocument on Confirm. Each time the program shows the dialog, it reloads the mode's
 * category names with none selected. A successful copy stores its number in newNumber_ before
 * accept, so the caller reads newNumber() after exec returns.
 */
#include "trade/TfmCopypanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "trade/CopyDocument.h"
#include "trade/TradeOperations.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

TfmCopypanel::TfmCopypanel(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmCopypanel");
  setWindowTitle("Copy");
  cbCategory = new QComboBox(this);
  cbCategory->setObjectName("cbCategory");
  cbCategory->setEditable(true);
  // The combo is editable but inserts nothing: a typed name is passed on as text and is never
  // added to the list.
  cbCategory->setInsertPolicy(QComboBox::NoInsert);
  cbCategory->setMinimumWidth(cbCategory->fontMetrics().averageCharWidth() * 16);
  pdOk = ui::pushButton(this, "pdOk", "Confirm");
  pdCancel = ui::pushButton(this, "pdCancel", "Cancel");
  connect(pdOk, &QPushButton::clicked, this, [this] { pdOkClick(); });
  connect(pdCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* field = new QHBoxLayout;
  field->addWidget(new QLabel("Category"));
  field->addWidget(cbCategory, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pdOk);
  buttons->addWidget(pdCancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addLayout(buttons);
}

void TfmCopypanel::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TfmCopypanel::FormShow() {
  cbCategory->clear();
  for (const std::string& name : trade::categoryNames(dm_)) cbCategory->addItem(QString::fromStdString(name));
  // Index -1 plus an empty edit text leaves no category chosen, so Confirm sends an empty name
  // unless the user picks or types one.
  cbCategory->setCurrentIndex(-1);
  cbCategory->clearEditText();
}

void TfmCopypanel::pdOkClick() {
  std::optional<std::string> number;
  bool ran = ui::guarded(dm_.prompt(), [&] { number = trade::copyDocument(dm_, cbCategory->currentText().toStdString()); });
  // The dialog stays open when the guard fails or copyDocument returns no number, and newNumber_
  // keeps its earlier value.
  if (!ran || !number) return;
  newNumber_ = *number;
  accept();
}
