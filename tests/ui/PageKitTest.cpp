// The shapes windows share: a panel of captioned bound fields, and a browse
// list that switches with a detail view.
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>

#include "ui/DBEdit.h"
#include "ui/DBMemo.h"
#include "ui/DataSource.h"
#include "ui/FieldPanel.h"
#include "ui/ViewSwitch.h"
#include "UiFixture.h"

namespace {

// Fixture for the panel tests: CQuosub.DAT with one row, item B-1 named "bolt", and a source that
// reports to the scripted prompt.
class FieldPanelTest : public uitest::TableFixture {
 protected:
  void SetUp() override {
    lines = &makeTable("CQuosub.DAT");
    addRow(*lines, {{"I_ITEMNO", "B-1"}, {"I_ITEMNAME", "bolt"}});
    lines->first();
    source = std::make_unique<ui::DataSource>(lines);
    source->setPrompt(&prompt);
  }
  void TearDown() override { source.reset(); }
  // Grid row and column of the control placed under `caption`.
  static std::pair<int, int> cellOf(ui::FieldPanel& panel, const QString& caption) {
    auto* grid = static_cast<QGridLayout*>(panel.layout());
    int row = -1, column = -1, rows = 0, columns = 0;
    // The control is looked up by caption and then placed in the panel's grid layout; the span
    // values are read but not returned.
    grid->getItemPosition(grid->indexOf(panel.control(caption)), &row, &column, &rows, &columns);
    return {row, column};
  }
  store::Table* lines = nullptr;
  std::unique_ptr<ui::DataSource> source;
};

TEST_F(FieldPanelTest, FieldsFillTheColumnsRowByRowAndWideOnesTakeARow) {
  ui::FieldPanel panel(source.get(), 2);
  panel.addEdit("I_ItemNo", "I_ITEMNO");
  panel.addEdit("I_ItemName", "I_ITEMNAME");
  panel.addEdit("Tax Type", "TAXTYPE");
  panel.addMemo("Barcode", "I_BARCODE", 2, true);  // starts a row of its own
  panel.addEdit("Unit", "STDUNIT", 2);
  // With 2 field columns, each field uses a caption cell and a control cell, so controls land in
  // grid columns 1 and 3. The third field wraps to row 1, the memo takes row 2, and Unit, spanning
  // 2, takes row 3.
  EXPECT_EQ(cellOf(panel, "I_ItemNo"), std::make_pair(0, 1));
  EXPECT_EQ(cellOf(panel, "I_ItemName"), std::make_pair(0, 3));
  EXPECT_EQ(cellOf(panel, "Tax Type"), std::make_pair(1, 1));
  EXPECT_EQ(cellOf(panel, "Barcode"), std::make_pair(2, 1));
  EXPECT_EQ(cellOf(panel, "Unit"), std::make_pair(3, 1));
  EXPECT_EQ(panel.control("Tax Type")->objectName(), "dbfTaxType");
  EXPECT_EQ(panel.label("Barcode")->buddy(), panel.control("Barcode"));
  EXPECT_EQ(panel.control("nothing"), nullptr);
}

TEST_F(FieldPanelTest, ControlsAreBoundAndReadOnlyByChoice) {
  ui::FieldPanel panel(source.get(), 3);
  auto* name = panel.addEdit("I_ItemName", "I_ITEMNAME");
  EXPECT_EQ(name->text(), "bolt");
  // The edit already shows "bolt", so typing adds to it. A separate cursor then reads "bolts" from
  // the file after the post.
  QTest::keyClicks(name, "s");
  lines->post();
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), std::vector<std::string>{"bolts"});

  // Read-only applies to controls that already exist and to those added later.
  panel.setReadOnly(true);
  auto* later = panel.addMemo("Barcode", "I_BARCODE");
  EXPECT_TRUE(name->isReadOnly());
  EXPECT_TRUE(later->isReadOnly());
  QTest::keyClicks(name, "x");
  // A key typed into a read-only control does not put the table into editing.
  EXPECT_EQ(lines->state(), store::State::Browse);
  panel.setReadOnly(false);
  EXPECT_FALSE(name->isReadOnly());
  EXPECT_TRUE(prompt.shown.empty());
}

TEST(ViewSwitchTest, TheButtonNamesTheViewItSwitchesTo) {
  QPushButton button;
  auto* list = new QWidget;
  auto* detail = new QWidget;
  // The switch starts on the detail view, and the button names the view it would go to.
  ui::ViewSwitch views(list, detail, &button);
  QSignalSpy switched(&views, &ui::ViewSwitch::switched);
  EXPECT_FALSE(views.browsing());
  EXPECT_EQ(button.text(), "Browse");

  views.toggle();
  EXPECT_TRUE(views.browsing());
  EXPECT_EQ(views.currentWidget(), list);
  EXPECT_EQ(button.text(), "Detail");
  views.showBrowse();  // already there: nothing to tell
  views.showDetail();
  EXPECT_EQ(views.currentWidget(), detail);
  EXPECT_EQ(button.text(), "Browse");
  // Two signals, not three, because showBrowse while already browsing emits nothing. Each signal
  // carries whether the view is now browsing.
  ASSERT_EQ(switched.count(), 2);
  EXPECT_TRUE(switched[0][0].toBool());
  EXPECT_FALSE(switched[1][0].toBool());

  // While the detail view is showing, the button takes the first caption, the one for the browse
  // view.
  views.setCaptions("List", "Form");
  EXPECT_EQ(button.text(), "List");
}

}  // namespace
