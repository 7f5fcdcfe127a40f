// "Append": the client code and the category of a new trade document. Confirm
// makes the document through the trade operations; a refusal keeps the
// dialog open with what was typed.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <string>

#include "ui/DBLookupCombo.h"
#include "ui/DataSource.h"

namespace data {
class TdmParceLink;
}

class TfmEditorpanel : public QDialog {
  Q_OBJECT
 public:
  // Lists the clients of dm.tblClient, which must be open.
  explicit TfmEditorpanel(data::TdmParceLink& dm, QWidget* parent = nullptr);

  ui::DataSource* dsClient;
  ui::DBLookupCombo* cbI_Code;
  QComboBox* cbCategory;
  QPushButton* pdOk;
  QPushButton* pdCancel;

  void FormShow();
  void pdOkClick();
  void pdCancelClick();

  // The number of the document Confirm made ("" before).
  const std::string& newNumber() const { return newNumber_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
  std::string newNumber_;
};
