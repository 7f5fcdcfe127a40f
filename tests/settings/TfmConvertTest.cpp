/*
 * Drives the Convert dialog through the trade window's Convert button, on an installation with its
 * programs. SetUp binds the libraries, posts one trade document with CATEGORY 1 and shows the
 * window. convert() sets up a handler for the modal dialog before clicking, and closes the dialog
 * with Exit if the handler left it open. The tests check the dialog's captions and modes. A
 * conversion to Paradox must close the dialog, set PostFlag to 1 and write the output file. A
 * failure must keep the dialog open with its reason and leave PostFlag empty.
 */
#include "settings/TfmConvert.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "data/Libraries.h"
#include "gui/Modal.h"
#include "support/Installed.h"
#include "trade/TfmCQuo.h"

namespace {

// The dialog as the trade window's "Convert" opens it, on an installation
// with its own engine library.
class ConvertDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    libraries.bind(inst.folder(), inst.prompt);
    auto& dm = inst.dm();
    dm.selectTradeFiles(true);
    dm.tblTrans.append();
    dm.tblTrans.setString("I_NO", dm.nextDocumentNumber());
    dm.tblTrans.setString("CATEGORY", "1");
    dm.tblTrans.post();
    window = std::make_unique<TfmCQuo>(dm, libraries);
    window->show();
  }
  // Clicks "Convert" and runs `inDialog` in the dialog; false when none opened.
  bool convert(std::function<void(TfmConvert*)> inDialog) {
    // `missed` comes back true when no TfmConvert opened during the click.
    bool missed = false;
    testsupport::onModal<TfmConvert>(
        [&](TfmConvert* d) {
          inDialog(d);
          // Exit closes the dialog when the handler left it open, so the click can return.
          if (d->isVisible()) d->pdExit->click();
        },
        &missed);
    QTest::mouseClick(window->pdConvert, Qt::LeftButton);
    return !missed;
  }
  std::string postFlag() { return inst.dm().tblTrans.asString("PostFlag"); }

  testsupport::Installed inst{{.withPrograms = true}};
  data::Libraries libraries;
  std::unique_ptr<TfmCQuo> window;
};

TEST_F(ConvertDialog, OpensOnDBaseWithAnEmptyModeAndConvertsToParadox) {
  ASSERT_TRUE(convert([&](TfmConvert* d) {
    EXPECT_EQ(d->windowTitle(), "Convert");
    EXPECT_EQ(d->rgType->title(), "Convert To");
    EXPECT_TRUE(d->rbDBase->isChecked());
    EXPECT_EQ(d->rbDBase->text(), "DBase");
    EXPECT_EQ(d->rbParadox->text(), "Paradox");
    // The mode starts empty even though the list offers three modes.
    EXPECT_EQ(d->cbConver->currentText(), "");
    QStringList modes;
    for (int i = 0; i < d->cbConver->count(); ++i) modes << d->cbConver->itemText(i);
    EXPECT_EQ(modes, (QStringList{"AppAlw", "AppUpd", "Delete"}));
    d->rbParadox->click();
    d->cbConver->setCurrentText("AppAlw");
    d->pdConfirm->click();
    EXPECT_FALSE(d->isVisible()) << "a conversion closes the dialog";
  }));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Data Convert success."});
  EXPECT_EQ(postFlag(), "1");
  EXPECT_TRUE(std::filesystem::exists(inst.folder() + "ConvertDB/CQuo.db"));
}

TEST_F(ConvertDialog, AFailureKeepsTheDialogOpenAndTheDocumentUnmarked) {
  ASSERT_TRUE(convert([&](TfmConvert* d) {
    // No mode has been chosen, so there are no settings to find, and the dialog stays open.
    d->pdConfirm->click();  // no settings for an empty mode
    EXPECT_TRUE(d->isVisible());
    // Without the reason no one can tell a missing settings file from a broken table.
    EXPECT_EQ(inst.prompt.texts(),
              (std::vector<std::string>{"Data Convert Fail!", "What went wrong:\rNo convert settings file was found "
                                                              "(only the folder " + inst.folder() + "ConvertDB/ was given)"}));
  }));
  EXPECT_EQ(postFlag(), "");
  // Nothing was written under the dBase file name either.
  EXPECT_FALSE(std::filesystem::exists(inst.folder() + "ConvertDB/CQuo.dbf"));
}

}  // namespace
