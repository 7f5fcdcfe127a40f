/*
 * Builds the Convert dialog: a type choice with DBase checked by default, and an editable mode box
 * that lists convertModes() with nothing preselected. Confirm passes the checked type constant and
 * the box's text to settings::convertDocument inside ui::guarded. It closes the dialog only when a
 * conversion is reported; convertDocument has already told the user of success or failure.
 */
#include "settings/TfmConvert.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "settings/Convert.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"

TfmConvert::TfmConvert(data::TdmParceLink& dm, const data::Libraries& libraries, QWidget* parent)
    : QDialog(parent), dm_(dm), libraries_(libraries) {
  setObjectName("fmConvert");
  setWindowTitle("Convert");

  rgType = new QGroupBox("Convert To", this);
  rgType->setObjectName("rgType");
  rbDBase = new QRadioButton("DBase", rgType);
  rbDBase->setObjectName("rbDBase");
  rbParadox = new QRadioButton("Paradox", rgType);
  rbParadox->setObjectName("rbParadox");
  rbDBase->setChecked(true);
  // Three columns, as many choices as fit one row.
  auto* choices = new QGridLayout(rgType);
  choices->addWidget(rbDBase, 0, 0);
  choices->addWidget(rbParadox, 0, 1);
  // The empty third column takes the spare width, keeping both choices at the left.
  choices->setColumnStretch(2, 1);

  cbConver = new QComboBox(this);
  cbConver->setObjectName("cbConver");
  cbConver->setEditable(true);
  for (const auto& mode : settings::convertModes()) cbConver->addItem(QString::fromStdString(mode));
  // No mode is chosen at first. Whatever is typed, even nothing, goes to convertDocument as the
  // mode.
  cbConver->setCurrentIndex(-1);
  cbConver->setEditText({});
  cbConver->setMinimumWidth(cbConver->fontMetrics().averageCharWidth() * 16);

  pdConfirm = ui::pushButton(this, "pdConfirm", "Confirm");
  pdExit = ui::pushButton(this, "pdExit", "Exit");
  connect(pdConfirm, &QPushButton::clicked, this, [this] { pdConfirmClick(); });
  connect(pdExit, &QPushButton::clicked, this, [this] { pdExitClick(); });

  auto* mode = new QVBoxLayout;
  mode->addWidget(new QLabel("Conversion Modal", this));
  mode->addWidget(cbConver);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pdConfirm);
  buttons->addWidget(pdExit);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(rgType);
  layout->addLayout(mode);
  layout->addStretch(1);
  layout->addLayout(buttons);
}

void TfmConvert::pdConfirmClick() {
  const char* type = rbParadox->isChecked() ? settings::kParadox : settings::kDBase;
  bool converted = false;
  ui::guarded(dm_.prompt(), [&] {
    // converted stays false if this call throws, so the dialog then stays open.
    converted = settings::convertDocument(dm_, libraries_, type, cbConver->currentText().toStdString());
  });
  // On a failure the dialog keeps the type and mode, so the user can try again.
  if (converted) accept();
}

void TfmConvert::pdExitClick() { reject(); }
