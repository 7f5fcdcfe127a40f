// Parcelink: start-up. One instance per user; the main window binds the
// libraries, the data module reads System.ini and opens the tables.
#include <sys/stat.h>

#include <QApplication>
#include <iostream>

#include "app/RunningWindow.h"
#include "app/SingleInstance.h"
#include "app/TfmMain.h"
#include "data/ProgramFolder.h"
#include "data/TdmParceLink.h"
#include "settings/TfmSystem.h"
#include "ui/QtPrompt.h"

int main(int argc, char** argv) {
  // Tables, attachments and exports made from here on are the user's alone.
  ::umask(077);
  app::SingleInstance instance;

  QApplication application(argc, argv);
  QApplication::setApplicationName("Parcelink");
  QApplication::setApplicationDisplayName("Parcelink");
  if (!instance.first() && instance.problem().empty()) {
    // A second start that ended without a word looked like a program that does not start.
    const std::string notice = app::handOverToRunning(instance.path());
    std::cerr << "parcelink: " << notice << "\n";
    ui::QtPrompt prompt;
    prompt.inform(notice);
    return 0;
  }
  if (!instance.first()) {
    // Said on both: started from a desktop menu, no one reads standard error.
    std::cerr << "parcelink: " << instance.problem() << "\n";
    ui::QtPrompt refusal;
    refusal.error(instance.problem());
    return 1;
  }

  std::string programFolder = data::executableFolder();
  ui::QtPrompt prompt;
  auto mainWindow = std::make_unique<TfmMain>(programFolder, prompt);
  prompt.setParent(mainWindow.get());
  prompt.setStatusBar(mainWindow->StatusBar1);

  data::TdmParceLink dm(prompt);
  auto started = dm.create(programFolder, [&] {
    TfmSystem dialog(dm, mainWindow.get());
    dialog.exec();
  });
  if (started == data::TdmParceLink::StartResult::NoSystemIni) {
    mainWindow.reset();
    return 1;
  }
  mainWindow->setDataModule(&dm);
  app::RaiseListener raiser(app::socketPathFor(instance.path()), [&] {
    mainWindow->showNormal();
    mainWindow->raise();
    mainWindow->activateWindow();
  });
  mainWindow->show();
  int rc = QApplication::exec();
  mainWindow.reset();  // releases the libraries before the data module goes
  return rc;
}
