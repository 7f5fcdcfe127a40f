/*
 * Builds the append dialog: a lookup combo over the catalogue source, keyed on I_ItemNo and
 * showing I_ItemNo and I_ItemName, with Confirm and Exit buttons. Confirm passes the combo's text
 * to master::appendClientItem, which does all the checking and writing. The dialog itself holds no
 * data state.
 */
#include "master/TfmClieitemAdd.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "master/MasterOperations.h"
#include "ui/QtPrompt.h"

TfmClieitemAdd::TfmClieitemAdd(data::TdmParceLink& dm, ui::DataSource* dsCItem, QWidget* parent)
    : QDialog(parent), dm_(dm) {
  setObjectName("fmClieitemAdd");
  setWindowTitle("Append");
  dblcItemAdd = new ui::DBLookupCombo(this);
  dblcItemAdd->setObjectName("dblcItemAdd");
  dblcItemAdd->setListSource(dsCItem, "I_ItemNo", {{"I_ItemNo", {}, 20}, {"I_ItemName", {}, 40}});
  dblcItemAdd->setShowTitles(true);
  dblcItemAdd->setMinimumWidth(dblcItemAdd->fontMetrics().averageCharWidth() * 24);
  pbConfirm = new QPushButton("Confirm", this);
  pbConfirm->setObjectName("pbConfirm");
  pbExit = new QPushButton("Exit", this);
  pbExit->setObjectName("pbExit");
  connect(pbConfirm, &QPushButton::clicked, this, [this] { pbConfirmClick(); });
  connect(pbExit, &QPushButton::clicked, this, [this] { pbExitClick(); });

  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("ItemNo", this));
  row->addWidget(dblcItemAdd, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pbConfirm);
  buttons->addWidget(pbExit);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
}

void TfmClieitemAdd::pbConfirmClick() {
  bool added = false;
  const std::string item = dblcItemAdd->text().toStdString();
  // When guarded reports a failure, the typed text stays as it was. A run that adds nothing clears
  // the text for another choice. An append closes the dialog accepted, so the client window can
  // open the edit dialog on the new item.
  if (!ui::guarded(dm_.prompt(), [&] { added = master::appendClientItem(dm_, item); })) return;
  if (added)
    accept();
  else
    dblcItemAdd->setEditText({});
}
