// "Convert": writes the trade document the trade window shows into dBase or
// Paradox tables (settings/Convert.h). Closes after a conversion; stays open
// when it failed.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace data {
class Libraries;
class TdmParceLink;
}  // namespace data

class TfmConvert : public QDialog {
  Q_OBJECT
 public:
  TfmConvert(data::TdmParceLink& dm, const data::Libraries& libraries, QWidget* parent = nullptr);

  QGroupBox* rgType;  // "Convert To"
  QRadioButton *rbDBase, *rbParadox;
  QComboBox* cbConver;  // "Conversion Modal"
  QPushButton *pdConfirm, *pdExit;

  void pdConfirmClick();
  void pdExitClick();

 private:
  data::TdmParceLink& dm_;
  const data::Libraries& libraries_;
};
