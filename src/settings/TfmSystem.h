// "System Parameters": shows [System] of System.ini and writes it back. It
// neither checks the values nor applies them to the running program.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>

namespace data {
class TdmParceLink;
}

class TfmSystem : public QDialog {
  Q_OBJECT
 public:
  explicit TfmSystem(data::TdmParceLink& dm, QWidget* parent = nullptr);

  QTabWidget* pages = nullptr;
  QLineEdit *dfDftDir, *dfDataBaseDir, *dfRcvTSDir, *dfSndTSDir;
  QLineEdit *dfBackupDir, *dfTmpConvert, *dfDBConvert, *dfIniSDir;
  QLineEdit *dfEngineDLL, *dfMailBoxDLL, *dfTemName, *dfReplyAdd, *dftype;

  void FormShow();
  void pdOkClick();
  void pdExitClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  data::TdmParceLink& dm_;
};
