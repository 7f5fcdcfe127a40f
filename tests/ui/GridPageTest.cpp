// The page that holds navigator, buttons, grid and fields, and the prompt that
// shows a window's progress.
#include <QProgressBar>
#include <QScrollBar>

#include "ui/DBEdit.h"
#include "ui/GridPage.h"
#include "ui/ProgressPrompt.h"
#include "UiFixture.h"

namespace {

using store::Value;

// Fixture for the page tests: OutBox.DAT with two rows and a DataSource over it. The source
// reports through the fixture's scripted prompt, so any message is recorded rather than shown.
class GridPageTest : public uitest::TableFixture {
 protected:
  void SetUp() override {
    mails = &makeTable("OutBox.DAT");
    addRow(*mails, {{"Title", "first"}, {"I_No", "7"}, {"Lines", "one\ntwo"}});
    addRow(*mails, {{"Title", "second"}, {"I_No", "8"}});
    // The cursor starts on the row with I_No 7, so a later jump to Last can be seen when the bound
    // field turns to 8.
    mails->first();
    source = std::make_unique<ui::DataSource>(mails);
    source->setPrompt(&prompt);
  }
  // The data source is released here, before the fixture's tables are destroyed.
  void TearDown() override { source.reset(); }
  store::Table* mails = nullptr;
  std::unique_ptr<ui::DataSource> source;
};

TEST_F(GridPageTest, NavigatorButtonsGridAndFieldsInTheirPlaces) {
  ui::GridPage page(source.get(), {ui::NavButton::First, ui::NavButton::Last}, 2);
  auto* send = page.addButton("Send", "Send them");
  auto* exit = page.addButton("Exit");
  page.grid()->setColumns({{"Title", "Title", 20}});
  page.fields()->addEdit("No", "I_No");
  page.resize(500, 400);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  EXPECT_EQ(page.navigator()->buttons(), (std::vector<ui::NavButton>{ui::NavButton::First, ui::NavButton::Last}));
  EXPECT_EQ(page.navigator()->dataSource(), source.get());
  EXPECT_EQ(page.grid()->dataSource(), source.get());
  EXPECT_EQ(send->toolTip(), "Send them");
  // The bar reads navigator, then the buttons in the order they were added;
  // the grid sits between the bar and the fields.
  EXPECT_LT(page.navigator()->geometry().right(), send->geometry().left());
  EXPECT_LT(send->geometry().right(), exit->geometry().left());
  EXPECT_LT(send->geometry().bottom(), page.grid()->geometry().top());
  EXPECT_LT(page.grid()->geometry().bottom(), page.fields()->geometry().top());
  // The navigator and the fields share one source, so moving to the last row changes what the "No"
  // edit, bound to I_No, shows.
  page.navigator()->click(ui::NavButton::Last);
  EXPECT_EQ(static_cast<QLineEdit*>(page.fields()->control("No"))->text(), "8");
}

TEST_F(GridPageTest, ItsSizeHintShowsEveryColumnAndEnterRunsNoButton) {
  ui::GridPage page(source.get(), ui::DBNavigator::allButtons(), 2);
  auto* send = page.addButton("Send");
  std::vector<ui::GridColumn> columns;
  // Eight columns, each 24 wide, give a row much wider than a default page.
  for (const char* f : {"OutDate", "OutTime", "Title", "MailFrom", "MailTo", "Type", "Table", "MailNote"})
    columns.push_back({f, f, 24});
  page.grid()->setColumns(columns);
  // Sizing the page to its own hint is what is being tested: if the hint left out any column, the
  // grid would need a horizontal scroll bar.
  page.resize(page.sizeHint());
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Processing events lets the layout and scroll bars update before their visibility is read.
  settle();
  EXPECT_FALSE(page.grid()->horizontalScrollBar()->isVisible());
  // With autoDefault off, Enter inside the grid or fields does not press Send.
  EXPECT_FALSE(send->autoDefault());
}

TEST(ProgressPromptTest, MessagesGoOnAndProgressShowsInTheBar) {
  data::ScriptedPrompt program;
  program.answers = {data::Answer::Yes};
  program.inputs = {"typed"};
  QProgressBar bar;
  ui::ProgressPrompt prompt(program, &bar);
  prompt.warn("careful");
  EXPECT_TRUE(prompt.askYesNo("sure?"));
  EXPECT_EQ(prompt.inputText("c", "l", "i"), std::optional<std::string>("typed"));
  // Only the warning and the question are recorded as texts; the text input does not show up in
  // this list.
  EXPECT_EQ(program.texts(), (std::vector<std::string>{"careful", "sure?"}));
  EXPECT_EQ(program.shown[0].kind, data::MsgKind::Warning);

  struct Case {
    int position, maximum;
    int value, top;
  };
  // Each case is position, maximum, expected value and expected top. With 0/0 the top becomes 1,
  // so the bar reads 0 of 1 and does not show busy. With 5/2 the value is held at 2.
  for (Case c : {Case{0, 3, 0, 3}, Case{2, 3, 2, 3}, Case{3, 3, 3, 3}, Case{0, 0, 0, 1}, Case{5, 2, 2, 2}}) {
    prompt.progress(c.position, c.maximum);
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), c.top) << c.position << "/" << c.maximum;  // never 0..0, which is "busy"
    EXPECT_EQ(bar.value(), c.value) << c.position << "/" << c.maximum;
  }
  ui::ProgressPrompt without(program, nullptr);
  // With no bar, progress has nothing to update.
  without.progress(1, 2);  // nothing to show it in: no harm
}

}  // namespace
