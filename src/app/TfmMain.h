// The main window: a menu bar and a status bar. Every menu entry prepares the
// shared tables its window needs and opens that window modally.
#pragma once

#include <QDialog>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "data/Libraries.h"
#include "ui/QtPrompt.h"
#include "ui/StatusBar.h"

namespace data {
class TdmParceLink;
}

class TfmMain : public QMainWindow {
  Q_OBJECT
 public:
  // Creation binds the two libraries named in programFolder's System.ini.
  TfmMain(std::string programFolder, data::Prompt& prompt, QWidget* parent = nullptr);
  ~TfmMain() override;

  void setDataModule(data::TdmParceLink* dm) { dm_ = dm; }
  data::TdmParceLink* dataModule() const { return dm_; }
  data::Libraries& libraries() { return libraries_; }
  ui::StatusBar* StatusBar1 = nullptr;
  QTimer* Timer1 = nullptr;

  // Opens a document file with the desktop's viewer; tests replace it.
  std::function<bool(const QUrl&)> openUrl;
  // Runs a window a menu entry opened, modally (exec); tests replace it to
  // look at the window, or to close it at once.
  std::function<void(QDialog& window)> runModal;

  void FormShow();
  void Timer1Timer();
  void Sales1Click();
  void Purchase1Click();
  void MailRegu1Click();
  void MailBox1Click();
  void Item1Click();
  void Client1Click();
  void Sales2Click();
  void Purchase2Click();
  void MailReguR1Click();
  void MailBox2Click();
  void SetSystem1Click();
  void SetPassWord1Click();
  void DefaultIni1Click();
  void Help1Click();
  void Exit1Click();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void buildMenus();
  bool tablesReady();
  void backupTrade(bool sales);
  void openTrade(bool sales);

  std::string programFolder_;
  data::Prompt& prompt_;
  data::Libraries libraries_;
  data::TdmParceLink* dm_ = nullptr;
  bool shown_ = false;
};
