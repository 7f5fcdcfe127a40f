// Small dialogs used to be narrower than their captions, which the title bar
// then cut ("Save To Tem...").
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <functional>
#include <memory>

#include "regmail/TfmNewMailReg.h"
#include "settings/TfmPass.h"
#include "support/Installed.h"
#include "trade/TfmCopyTrans.h"
#include "trade/TfmEditorpanel.h"
#include "trade/TfmUpdateItem.h"

namespace {

TEST(DialogTitles, EachSmallDialogIsWideEnoughForItsCaptionAndTheTitleBarButtons) {
  testsupport::Installed inst;
  auto& dm = inst.dm();
  dm.selectTradeFiles(true);
  const std::function<std::unique_ptr<QDialog>()> makers[] = {
      [&] { return std::make_unique<TfmPass>(dm); },
      [&] { return std::make_unique<TfmNewMailReg>(dm); },
      [&] { return std::make_unique<TfmEditorpanel>(dm); },
      [&] { return std::make_unique<TfmUpdateItem>(dm); },
      [&] { return std::make_unique<TfmCopyTrans>(dm); },
  };
  for (const auto& make : makers) {
    auto dialog = make();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    QFont bold = dialog->font();
    bold.setBold(true);
    // The icon and three buttons of a title bar take a hundred pixels at least.
    EXPECT_GE(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 100)
        << dialog->windowTitle().toStdString();
    dialog->hide();
  }
}

}  // namespace
