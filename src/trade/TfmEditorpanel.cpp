/*
 * Collects a client code and a category for a new trade document. The client list comes from
 * dm_.tblClient through dsClient, which reports its errors to dm_.prompt(). Categories are
 * reloaded each time the program shows the dialog. Confirm hands both texts to
 * trade::appendDocument, which may ask or refuse through the prompt. Only a returned number is
 * kept in newNumber_, and only then does the dialog close with accept.
 */
#include "trade/TfmEditorpanel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "trade/TradeOperations.h"
#include "ui/QtPrompt.h"
#include "ui/WindowTitle.h"

TfmEditorpanel::TfmEditorpanel(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmEditorpanel");
  setWindowTitle("Append");
  ui::widenForTitle(this);

  dsClient = new ui::DataSource(&dm_.tblClient, this);
  dsClient->setPrompt(&dm_.prompt());
  cbI_Code = new ui::DBLookupCombo(this);
  cbI_Code->setObjectName("cbI_Code");
  // I_CODE is the value the combo yields. The drop-down shows the I_CODE and I_NAME columns, each
  // 20 wide, with titles.
  cbI_Code->setListSource(dsClient, "I_CODE", {ui::GridColumn("I_CODE", "I_CODE", 20),
                                               ui::GridColumn("I_NAME", "I_NAME", 20)});
  cbI_Code->setShowTitles(true);
  cbI_Code->setMinimumWidth(cbI_Code->fontMetrics().averageCharWidth() * 24);

  cbCategory = new QComboBox(this);
  cbCategory->setObjectName("cbCategory");
  cbCategory->setEditable(true);  // a name typed by hand is taken as it is
  cbCategory->setInsertPolicy(QComboBox::NoInsert);

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel("I_Code"), 0, 0);
  fields->addWidget(cbI_Code, 0, 1);
  fields->addWidget(new QLabel("Category"), 1, 0);
  fields->addWidget(cbCategory, 1, 1);

  pdOk = new QPushButton("Confirm", this);
  pdOk->setObjectName("pdOk");
  pdCancel = new QPushButton("Cancel", this);
  pdCancel->setObjectName("pdCancel");
  connect(pdOk, &QPushButton::clicked, this, [this] { pdOkClick(); });
  connect(pdCancel, &QPushButton::clicked, this, [this] { pdCancelClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pdOk);
  buttons->addWidget(pdCancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
}

void TfmEditorpanel::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormShow();
}

void TfmEditorpanel::FormShow() {
  cbCategory->clear();
  for (const std::string& name : trade::categoryNames(dm_)) cbCategory->addItem(QString::fromStdString(name));
  // Nothing is preselected. An empty category makes appendDocument stop with "Category Empty ",
  // and a name outside the mode's list gives an empty CATEGORY.
  cbCategory->setCurrentIndex(-1);
  cbCategory->clearEditText();
}

void TfmEditorpanel::pdOkClick() {
  std::optional<std::string> number;
  bool ran = ui::guarded(dm_.prompt(), [&] {
    // The combo's text is sent as typed. A code that is no client therefore reaches
    // appendDocument, which asks whether to append it, and an empty code skips the client.
    number = trade::appendDocument(dm_, cbI_Code->text().toStdString(), cbCategory->currentText().toStdString());
  });
  // A refusal has said why; the dialog stays with what was typed.
  if (!ran || !number) return;
  newNumber_ = *number;
  // newNumber_ is set before accept, so the caller can read it as soon as exec returns.
  accept();
}

void TfmEditorpanel::pdCancelClick() { reject(); }
