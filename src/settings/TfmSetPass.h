// "Users": the user table. A list of the users with its buttons; "Add "
// uncovers the add form; "Update" puts the edit panel "Edit User Date" over
// the grid. The rules live in settings/Users.h.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "ui/GridPage.h"

namespace data {
class TdmParceLink;
}

class TfmSetPass : public QDialog {
  Q_OBJECT
 public:
  // tblLUser is opened when closed.
  explicit TfmSetPass(data::TdmParceLink& dm, QWidget* parent = nullptr);

  QStackedWidget* layers;  // the list layer over the add form
  // List layer.
  ui::DataSource* dsLUser;
  ui::GridPage* pnList;
  QPushButton *pdAdd, *pbUpdate, *pbDelete, *pbChange, *pdExit;
  // Add form.
  QWidget* pnAdd;
  QLineEdit *dfCode, *dfName, *dfPass, *dfConfirm;
  QPushButton *pdConfirm, *pbCanael, *pbExit;
  // Edit panel.
  QGroupBox* pnEdit;
  QLineEdit *dfUserCode, *dfUserName, *dfOldPass, *dfNewPass, *dfConPass;
  QPushButton *pbOk, *pbCancel, *pbClose;

  bool listShown() const { return layers->currentWidget() == pnList; }

  void FormShow();
  void pdAddClick();
  void pbUpdateClick();
  void pbDeleteClick();
  void pbChangeClick();
  void pdExitClick();
  void pdConfirmClick();
  void pbCanaelClick();
  void pbExitClick();
  void dfUserCodeChange();
  void pbOkClick();
  void pbCancelClick();
  void pbCloseClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  std::string selectedCode() const;
  void showList();
  void showEditPanel(bool on);

  data::TdmParceLink& dm_;
};
