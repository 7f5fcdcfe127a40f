// The client item edit dialog, on the current row of the client window's
// client item list.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "ui/DataSource.h"
#include "ui/FieldPanel.h"

namespace data {
class TdmParceLink;
}

class TfmClieitemEdit : public QDialog {
  Q_OBJECT
 public:
  // `dsClieItem2` is the client window's source over dbisClieItem.
  TfmClieitemEdit(data::TdmParceLink& dm, ui::DataSource* dsClieItem2, QWidget* parent = nullptr);

  ui::FieldPanel* pnFields;
  QPushButton *pbConfirm, *pbCancel, *pbExit;

  void pbConfirmClick();
  void pbCancelClick();
  void pbExitClick() { reject(); }

 private:
  data::TdmParceLink& dm_;
  ui::DataSource* ds_;
};
