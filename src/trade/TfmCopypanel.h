// "Copy": the category of the new document that the trade document window's
// "Copy" makes from the current one.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <string>

namespace data {
class TdmParceLink;
}

class TfmCopypanel : public QDialog {
  Q_OBJECT
 public:
  explicit TfmCopypanel(data::TdmParceLink& dm, QWidget* parent = nullptr);

  QComboBox* cbCategory;
  QPushButton *pdOk, *pdCancel;

  void FormShow();
  void pdOkClick();

  // The number of the copy ("" before).
  const std::string& newNumber() const { return newNumber_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
  std::string newNumber_;
};
