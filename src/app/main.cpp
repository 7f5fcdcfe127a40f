// Parcelink: start-up. One instance per user; the main window binds the
// libraries, the data module reads System.ini and opens the tables.
#include <sys/stat.h>

#include <QApplication>
#include <iostream>
#include <optional>
#include <string_view>

#include "ParcelinkVersion.h"
#include "app/RunningWindow.h"
#include "app/SingleInstance.h"
#include "app/TfmMain.h"
#include "data/FirstStart.h"
#include "data/ProgramFolder.h"
#include "data/TdmParceLink.h"
#include "settings/TfmSystem.h"
#include "ui/QtPrompt.h"

namespace {

// Answered before any window or display is needed (the manual page is made from it).
std::optional<int> informationOnly(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--version") {
      std::cout << "parcelink " PARCELINK_VERSION "\n";
      return 0;
    }
    if (a == "--help" || a == "-h") {
      std::cout << "Usage: parcelink [--help] [--version]\n"
                   "Parcelink's window program: clients, item catalogue, sales and purchase documents and registered\n"
                   "mails, exchanged with trading partners by e-mail as files their installations load.\n"
                   "\n"
                   "It works on the installation it lives in, else on the one PARCELINK_FOLDER names, else on\n"
                   "~/Parcelink, which it makes on its first start (see parcelink-setup(1)). One instance runs per\n"
                   "user: a second start brings the running window to the front.\n"
                   "\n"
                   "Options:\n"
                   "  -h, --help   show this text\n"
                   "  --version    show the version\n";
      return 0;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (auto done = informationOnly(argc, argv)) return *done;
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

  std::string programFolder = data::installationFolder();
  ui::QtPrompt prompt;
  try {
    if (auto made = data::makeUserInstallation(programFolder)) prompt.inform(*made);
  } catch (const std::exception& e) {
    std::cerr << "parcelink: cannot make " << programFolder << ": " << e.what() << "\n";
    prompt.error("Cannot make " + programFolder + ": " + e.what());
    return 1;
  }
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
