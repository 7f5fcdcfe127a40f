// "Append": the client code of a new registered mail, picked from the client
// list or typed. Confirm makes the entry; a refusal keeps the dialog open.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <string>

#include "ui/DBLookupCombo.h"
#include "ui/DataSource.h"

namespace data {
class TdmParceLink;
}

class TfmNewMailReg : public QDialog {
  Q_OBJECT
 public:
  // Lists the clients of dm.tblClient, which must be open.
  explicit TfmNewMailReg(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::DataSource* dsClient;
  ui::DBLookupCombo* dblcI_Code;
  QPushButton* pdConfirm;
  QPushButton* pdExit;

  void pdConfirmClick();
  void pdExitClick();

  // The number of the entry Confirm made ("" before).
  const std::string& newNumber() const { return newNumber_; }

 private:
  data::TdmParceLink& dm_;
  std::string newNumber_;
};
