// "Item Update", the trade document window's "Updat Detail" dialog: the
// current line's item data beside the client's terms for the item.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "trade/ItemUpdate.h"
#include "trade/TItemEditsPanel.h"

namespace data {
class TdmParceLink;
}

class TfmItemUpdate : public QDialog {
  Q_OBJECT
 public:
  // Works on the current line of dm.tblTransSub; "Confirm" ends with the
  // recalculation that the window's "ReCal Amt" runs.
  explicit TfmItemUpdate(data::TdmParceLink& dm, QWidget* parent = nullptr);

  TItemEditsPanel* pnEdits;
  QLineEdit *dfI_ItemNo, *dfI_ItemName, *dfI_Barcode, *dfTaxRate, *dfStdUnit, *dfI_Qty, *dfI_Price;
  QLineEdit *dfListPrice, *dfDiscRatio, *dfDiscPrice, *dfDisc;
  QComboBox* cbTaxType;
  QPushButton *Button2, *Button1;  // "Confirm", "Exit"

  void FormShow();
  void Button2Click();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
};
