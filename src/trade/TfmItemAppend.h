// "Item Append", the trade document window's "Add Detail" dialog: fills its
// edits from one of the client's items or from the catalogue and appends
// them as a line of the current document. Any number of lines; leaving it
// presses the window's "ReCal Amt".
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "trade/ItemAppend.h"
#include "trade/TItemEditsPanel.h"
#include "ui/DBLookupCombo.h"
#include "ui/DataSource.h"

namespace data {
class TdmParceLink;
}

class TfmItemAppend : public QDialog {
  Q_OBJECT
 public:
  // Lists qryClieItem (opened on the document's client by the caller) and
  // dm.tblCItem; `reCalAmt` is the trade document window's button.
  TfmItemAppend(data::TdmParceLink& dm, QPushButton* reCalAmt, QWidget* parent = nullptr);

  ui::DataSource *dsClieItem, *dsCItem;
  ui::DBLookupCombo *dblcClieItemAdd, *dblcItemAdd;
  QPushButton *Button3, *Button4;  // "Confirm" of each look-up
  TItemEditsPanel* pnEdits;
  QLineEdit *dfI_ItemNo, *dfI_Itemname, *dfI_Barcode, *dftaxRate, *dfStdUnit, *dfI_Qty;
  QLineEdit *dfListPrice, *dfDiscRatio, *dfDiscPrice, *dfI_Price, *dfDisc;
  QComboBox* cbTaxType;
  QPushButton *Button2, *pbCancel, *pdExit;

  void FormShow();
  void Button3Click();
  void Button4Click();
  void Button2Click();
  void pbCancelClick();
  void pdExitClick();

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void clearEdits();

  data::TdmParceLink& dm_;
  QPushButton* reCalAmt_;
  bool left_ = false;
};
