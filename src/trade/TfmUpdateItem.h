// "Save To Template", the trade document window's "SAVE to TPL" dialog.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "ui/RadioGroup.h"

namespace data {
class TdmParceLink;
}

class TfmUpdateItem : public QDialog {
  Q_OBJECT
 public:
  explicit TfmUpdateItem(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::RadioGroup* rgUpdateItem;      // "Save To": CItem, ClieItem, Both
  ui::RadioGroup* rgUpdateClieItem;  // "Save Range": 1 Item, All Item
  ui::RadioGroup* rgSaveTPL;         // "Save As Transaction Template": True, False
  QPushButton *pbConfirm, *pbExit;

  void pbConfirmClick();

 private:
  data::TdmParceLink& dm_;
};
