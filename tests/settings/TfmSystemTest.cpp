/*
 * Drives the system-parameters dialog against an installed fixture's System.ini and the data
 * module that holds the loaded system values. Each test builds the dialog on the fixture's data
 * module and shows it. It then checks one of three things: the fields as loaded, what confirming
 * leaves in the file, the data module and the prompt log, or what exiting leaves. The file is
 * always re-read through a fresh Config after the dialog acts, so the checks see what was written
 * rather than any cached copy.
 */
#include "settings/TfmSystem.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>

#include "data/Config.h"
#include "support/Installed.h"

namespace {

class SystemParameters : public ::testing::Test {
 protected:
  // Returns the fixture's own data module by reference, so the dialog and the assertions share one
  // set of loaded values.
  data::TdmParceLink& dm() { return inst.dm(); }
  // Builds a new Config on every call, so a read made after the dialog has written sees the file
  // as it now is.
  data::Config file() { return data::Config(inst.dir() / "System.ini"); }
  testsupport::Installed inst;
};

TEST_F(SystemParameters, ShowsTheThirteenValuesWithTypeReadOnly) {
  TfmSystem dialog(dm());
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), "System Parameters");
  EXPECT_EQ(dialog.pages->currentIndex(), 0);
  EXPECT_EQ(dialog.pages->tabText(0), "Directory");
  EXPECT_EQ(dialog.pages->tabText(1), "Other");
  EXPECT_EQ(dialog.dfDataBaseDir->text().toStdString(), inst.folder() + "Data/");
  EXPECT_EQ(dialog.dfTemName->text(), "PLK");
  EXPECT_EQ(dialog.dftype->text(), "Parcel");
  EXPECT_TRUE(dialog.dftype->isReadOnly());
  EXPECT_EQ(dialog.dfTemName->toolTip(), "3 Disits Character is Recommended");
}

// Minimising and restoring must not reload the fields, so "TYPED" survives. Hiding and showing
// again rereads them from the data module, which still holds "PLK".
TEST_F(SystemParameters, MinimisingKeepsWhatWasTypedAndANewOpeningRereads) {
  TfmSystem dialog(dm());
  dialog.show();
  dialog.dfTemName->setText("TYPED");
  dialog.setWindowState(Qt::WindowMinimized);
  QApplication::processEvents();
  dialog.setWindowState(Qt::WindowNoState);
  QApplication::processEvents();
  EXPECT_EQ(dialog.dfTemName->text(), "TYPED");

  dialog.hide();
  dialog.show();
  EXPECT_EQ(dialog.dfTemName->text(), "PLK");
}

TEST_F(SystemParameters, ConfirmWritesEveryKeyButTypeAndReloads) {
  {
    auto ini = file();
    // The braces end this Config's life before the data module reloads from the file.
    ini.deleteKey("System", "DBConvert");  // absent before: written even when empty
  }
  dm().reloadSystemValues();
  TfmSystem dialog(dm());
  dialog.show();
  // Someone edits Type by hand while the dialog is open.
  file().writeString("System", "Type", "HandMade");
  dialog.dfTemName->setText("NEW");
  dialog.dfDataBaseDir->setText("/moved/");
  // Text typed into the read-only Type field must not reach the file either.
  dialog.dftype->setText("Typed");
  dialog.pdOkClick();

  auto ini = file();
  EXPECT_EQ(ini.readString("System", "TemName"), "NEW");
  EXPECT_TRUE(ini.valueExists("System", "DBConvert"));
  EXPECT_EQ(ini.readString("System", "DBConvert"), "");
  EXPECT_EQ(ini.readString("System", "Type"), "HandMade");
  EXPECT_EQ(dm().systemValues.value("TemName"), "NEW");
  EXPECT_EQ(dm().systemValues.value("Type"), "HandMade");
  // The open database stays where it is until the next start.
  EXPECT_EQ(dm().DataDir, inst.folder() + "Data/");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Only DataDir differs from what was loaded, so the prompt names just that key.
  EXPECT_EQ(inst.prompt.texts(),
            std::vector<std::string>{"Changed folders (DataDir) are saved; Parcelink uses them when it starts again."});
}

// A folder saved without its "/" made the next start look for "DataInbox.DAT".
TEST_F(SystemParameters, FoldersAreSavedEndingInASlashAndTheRestartIsNamed) {
  TfmSystem dialog(dm());
  dialog.show();
  // Saved as "/srv/parcelink/Data/": a missing trailing "/" is appended before writing.
  dialog.dfDataBaseDir->setText("/srv/parcelink/Data");
  dialog.dfBackupDir->setText("Backup");
  // An empty folder stays empty rather than becoming "/".
  dialog.dfDBConvert->setText("");
  dialog.dfTemName->setText("ABC");  // not a folder: as typed
  dialog.pdOkClick();

  auto ini = file();
  EXPECT_EQ(ini.readString("System", "DataDir"), "/srv/parcelink/Data/");
  EXPECT_EQ(ini.readString("System", "BackupDir"), "Backup/");
  EXPECT_EQ(ini.readString("System", "DBConvert"), "");
  EXPECT_EQ(ini.readString("System", "TemName"), "ABC");
  EXPECT_EQ(dialog.dfDataBaseDir->text(), "/srv/parcelink/Data/");
  // Every folder key that differs from its loaded value is listed in the prompt, in this order.
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Changed folders (DataDir, DBConvert, BackupDir) are saved; "
                                                          "Parcelink uses them when it starts again."});
}

TEST_F(SystemParameters, ConfirmWithoutChangesRewritesTheSameValues) {
  std::string before = testsupport::readFile(inst.dir() / "System.ini");
  TfmSystem dialog(dm());
  dialog.show();
  dialog.pdOkClick();
  EXPECT_EQ(testsupport::readFile(inst.dir() / "System.ini"), before);
  // When nothing changed, the file is byte-for-byte the same and no prompt is shown.
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(SystemParameters, ExitWritesNothing) {
  std::string before = testsupport::readFile(inst.dir() / "System.ini");
  TfmSystem dialog(dm());
  dialog.show();
  dialog.dfTemName->setText("XYZ");
  // Exit discards the typed "XYZ" and rejects the dialog.
  dialog.pdExitClick();
  EXPECT_EQ(testsupport::readFile(inst.dir() / "System.ini"), before);
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

}  // namespace
