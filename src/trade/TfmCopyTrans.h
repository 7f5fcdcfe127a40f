// "Copy from Template", the trade document window's "COPY fm TPL" dialog:
// lines from the client's template items, or the lines' item data refreshed
// from the client's items.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "ui/RadioGroup.h"

namespace data {
class TdmParceLink;
}

class TfmCopyTrans : public QDialog {
  Q_OBJECT
 public:
  explicit TfmCopyTrans(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::RadioGroup* rgCopyTrans;  // "Copy Transation TPL": Copy, Get
  ui::RadioGroup* rgItemInfor;  // "Item Infor": 1 ClieItem, All ClieItem
  QPushButton *pdConfirm, *pdExit;

  void FormShow();
  void pdConfirmClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
};
