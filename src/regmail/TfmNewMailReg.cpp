/*
 * Builds the Append dialog: a lookup combo over the client table gives a client code, and Confirm
 * passes it to regmail::appendEntry. A made entry's number is kept for the caller and the dialog
 * accepts; a refusal keeps it open, and Exit rejects.
 */
#include "regmail/TfmNewMailReg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "regmail/RegmailOperations.h"
#include "ui/QtPrompt.h"
#include "ui/WindowTitle.h"

TfmNewMailReg::TfmNewMailReg(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmNewMailReg");
  setWindowTitle("Append");
  ui::widenForTitle(this);

  dsClient = new ui::DataSource(&dm_.tblClient, this);
  dsClient->setPrompt(&dm_.prompt());
  dblcI_Code = new ui::DBLookupCombo(this);
  dblcI_Code->setObjectName("dblcI_Code");
  // The combo takes I_CODE, while its list shows code and name, 20 wide each.
  dblcI_Code->setListSource(dsClient, "I_CODE", {ui::GridColumn("I_CODE", "I_CODE", 20),
                                                 ui::GridColumn("I_NAME", "I_NAME", 20)});
  dblcI_Code->setShowTitles(true);
  dblcI_Code->setMinimumWidth(dblcI_Code->fontMetrics().averageCharWidth() * 24);

  auto* field = new QHBoxLayout;
  field->addWidget(new QLabel("I_Code"));
  field->addWidget(dblcI_Code, 1);

  pdConfirm = new QPushButton("Confirm", this);
  pdConfirm->setObjectName("pdConfirm");
  pdExit = new QPushButton("Exit", this);
  pdExit->setObjectName("pdExit");
  connect(pdConfirm, &QPushButton::clicked, this, [this] { pdConfirmClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pdConfirm);
  buttons->addWidget(pdExit);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addLayout(buttons);
}

void TfmNewMailReg::pdConfirmClick() {
  std::optional<std::string> number;
  // The combo's text goes as typed, so a code missing from the list still reaches appendEntry; no
  // number back means it refused.
  bool ran = ui::guarded(dm_.prompt(), [&] { number = regmail::appendEntry(dm_, dblcI_Code->text().toStdString()); });
  // A refusal has said why; the dialog stays with what was typed.
  if (!ran || !number) return;
  // Set before accept, so newNumber() holds it once the dialog has closed.
  newNumber_ = *number;
  accept();
}

void TfmNewMailReg::pdExitClick() { reject(); }
