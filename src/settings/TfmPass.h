// "User Code & PassWord": the login asked for at start when users exist. It
// is left only by a valid login or by ending the program.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace data {
class TdmParceLink;
}

class TfmPass : public QDialog {
  Q_OBJECT
 public:
  enum Result { LoggedIn = QDialog::Accepted, ExitProgram = 2 };

  explicit TfmPass(data::TdmParceLink& dm, QWidget* parent = nullptr);

  // Called after a valid login with the user's name, to fill the main window's
  // status bar and start its clock.
  std::function<void(const QString& userName)> onLoggedIn;

  QLineEdit* dfPass;      // user code
  QLineEdit* dfPassWord;  // password
  QPushButton* pbOk;
  QPushButton* pbCancel;
  QPushButton* pbExit;

  void pbOkClick();
  void pbCancelClick();
  void pbExitClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void reject() override;  // no way out but a login or Exit

 private:
  data::TdmParceLink& dm_;
};
