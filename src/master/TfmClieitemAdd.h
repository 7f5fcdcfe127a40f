// The client item append dialog: picks a catalogue item for the client
// window's current client. After an append it closes accepted, and the client
// window opens the edit dialog on the new item.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "ui/DBLookupCombo.h"
#include "ui/DataSource.h"

namespace data {
class TdmParceLink;
}

class TfmClieitemAdd : public QDialog {
  Q_OBJECT
 public:
  // `dsCItem` lists the catalogue (tblCItem, open).
  TfmClieitemAdd(data::TdmParceLink& dm, ui::DataSource* dsCItem, QWidget* parent = nullptr);

  ui::DBLookupCombo* dblcItemAdd;
  QPushButton *pbConfirm, *pbExit;

  void pbConfirmClick();
  void pbExitClick() { reject(); }

 private:
  data::TdmParceLink& dm_;
};
