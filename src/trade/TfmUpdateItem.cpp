/*
 * Gathers three choices for saving the current document's items to templates and passes them as
 * one trade::SaveToTemplateChoice to trade::saveToTemplate. The dialog closes with accept only
 * when that call reports a save, through dm_.prompt().
 */
#include "trade/TfmUpdateItem.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "data/TdmParceLink.h"
#include "trade/SaveToTemplate.h"
#include "ui/QtPrompt.h"
#include "ui/PushButton.h"
#include "ui/WindowTitle.h"

TfmUpdateItem::TfmUpdateItem(data::TdmParceLink& dm, QWidget* parent) : QDialog(parent), dm_(dm) {
  setObjectName("fmUpdateItem");
  setWindowTitle("Save To Template");
  ui::widenForTitle(this);
  rgUpdateItem = new ui::RadioGroup("Save To", {"CItem", "ClieItem", "Both"}, 3, this);
  rgUpdateItem->setObjectName("rgUpdateItem");
  // The defaults are: save to both, one item, and as a transaction template.
  rgUpdateItem->setItemIndex(2);
  rgUpdateClieItem = new ui::RadioGroup("Save Range", {"1 Item", "All Item"}, 2, this);
  rgUpdateClieItem->setObjectName("rgUpdateClieItem");
  rgUpdateClieItem->setItemIndex(0);
  rgSaveTPL = new ui::RadioGroup("Save As Transaction Template", {"True", "False"}, 2, this);
  rgSaveTPL->setObjectName("rgSaveTPL");
  rgSaveTPL->setItemIndex(0);

  pbConfirm = ui::pushButton(this, "pbConfirm", "Confirm");
  pbExit = ui::pushButton(this, "pbExit", "Exit");
  connect(pbConfirm, &QPushButton::clicked, this, [this] { pbConfirmClick(); });
  connect(pbExit, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(pbConfirm);
  buttons->addWidget(pbExit);
  auto* layout = new QVBoxLayout(this);
  for (auto* g : {rgUpdateItem, rgUpdateClieItem, rgSaveTPL}) layout->addWidget(g);
  layout->addLayout(buttons);
}

void TfmUpdateItem::pbConfirmClick() {
  using Target = trade::SaveToTemplateChoice::Target;
  trade::SaveToTemplateChoice choice;
  const Target targets[] = {Target::CItem, Target::ClieItem, Target::Both};
  // Radio index 0, 1, 2 picks CItem, ClieItem, Both, so index 2 gives Target::Both. An index below
  // 0 is clamped to 0 and therefore saves to CItem.
  choice.target = targets[std::max(0, rgUpdateItem->itemIndex())];
  // Index 1 of "Save Range" is "All Item", and index 0 of "Save As Transaction Template" is
  // "True".
  choice.allLines = rgUpdateClieItem->itemIndex() == 1;
  choice.asTemplate = rgSaveTPL->itemIndex() == 0;
  bool saved = false;
  ui::guarded(dm_.prompt(), [&] { saved = trade::saveToTemplate(dm_, choice); });
  // On false the dialog stays open with the same choices.
  if (saved) accept();
}
