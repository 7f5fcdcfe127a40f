// Bound controls and the navigator: typing edits the record, the navigator
// posts it, bad input is refused naming the field, buttons follow the state.
#include <QCheckBox>
#include <QComboBox>
#include <QTableView>

#include "ui/DBCheckBox.h"
#include "ui/DBComboBox.h"
#include "ui/DBDateEdit.h"
#include "ui/DBEdit.h"
#include "ui/DBGrid.h"
#include "ui/DBLookupCombo.h"
#include "ui/DBMemo.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/GridModel.h"
#include "UiFixture.h"

namespace {

using store::Value;
using ui::NavButton;

// Two lines, bolt with quantity 1 and nut with 2, with the cursor on the first; one DataSource and
// a navigator with every button, whose messages are caught by prompt.
class BoundTest : public uitest::TableFixture {
 protected:
  void SetUp() override {
    lines = &makeTable("CQuosub.DAT");
    addRow(*lines, {{"I_ITEMNAME", "bolt"}, {"I_QTY", 1.0}});
    addRow(*lines, {{"I_ITEMNAME", "nut"}, {"I_QTY", 2.0}});
    lines->first();
    source = std::make_unique<ui::DataSource>(lines);
    nav = std::make_unique<ui::DBNavigator>(source.get(), ui::DBNavigator::allButtons());
    nav->setPrompt(&prompt);
  }
  void TearDown() override {
    // The navigator goes before the source it was built on.
    nav.reset();
    source.reset();
  }
  store::Table* lines = nullptr;
  std::unique_ptr<ui::DataSource> source;
  std::unique_ptr<ui::DBNavigator> nav;
};

TEST_F(BoundTest, TypingEditsAndTheNavigatorPosts) {
  ui::DBEdit name(source.get(), "I_ITEMNAME");
  ui::DBMemo memo(source.get(), "I_BARCODE");
  EXPECT_EQ(name.text(), "bolt");
  // The edit's limit follows the width of I_ITEMNAME.
  EXPECT_EQ(name.maxLength(), 40);
  // One keystroke is enough to put the table into Edit; the letter lands after the existing text.
  QTest::keyClicks(&name, "s");
  EXPECT_EQ(lines->state(), store::State::Edit);
  EXPECT_EQ(name.text(), "bolts");
  // Setting the memo's text edits I_BARCODE of the same record.
  memo.setPlainText("123");
  EXPECT_TRUE(nav->button(NavButton::Post)->isEnabled());
  nav->click(NavButton::Post);
  EXPECT_EQ(lines->state(), store::State::Browse);
  // The post changed only the first row; the second row's barcode stays empty.
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), (std::vector<std::string>{"bolts", "nut"}));
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_BARCODE"), (std::vector<std::string>{"123", ""}));

  nav->click(NavButton::Next);
  EXPECT_EQ(name.text(), "nut");
  QTest::keyClicks(&name, "x");
  // Cancel drops the typed x, the edit shows the stored value again, and no message is shown.
  nav->click(NavButton::Cancel);
  EXPECT_EQ(name.text(), "nut");
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(BoundTest, AnInvalidNumberIsRefusedNamingTheFieldAndKept) {
  ui::DBEdit qty(source.get(), "I_QTY");
  ui::DBEdit name(source.get(), "I_ITEMNAME");
  qty.selectAll();
  QTest::keyClicks(&qty, "1O");  // letter O for a zero
  QTest::keyClicks(&name, "s");
  // The post fails on I_QTY with one error message; the table stays in Edit and both controls keep
  // what was typed.
  nav->click(NavButton::Post);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_NE(prompt.shown[0].text.find("field I_QTY"), std::string::npos) << prompt.shown[0].text;
  EXPECT_EQ(prompt.shown[0].kind, data::MsgKind::Error);
  EXPECT_EQ(lines->state(), store::State::Edit);
  EXPECT_EQ(qty.text(), "1O");
  EXPECT_EQ(name.text(), "bolts");
  // Moving away is refused the same way.
  nav->click(NavButton::Next);
  // recNo counts from 1, so the cursor is still on bolt.
  EXPECT_EQ(lines->recNo(), 1);

  qty.selectAll();
  QTest::keyClicks(&qty, "10");
  nav->click(NavButton::Post);
  // Once the quantity parses, one post writes the new quantity and the earlier name change
  // together.
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_QTY"), (std::vector<std::string>{"10", "2"}));
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), (std::vector<std::string>{"bolts", "nut"}));
}

TEST_F(BoundTest, NavigatorButtonsFollowTheState) {
  auto enabled = [&](NavButton b) { return nav->button(b)->isEnabled(); };
  // At the first row of a browsing table.
  EXPECT_FALSE(enabled(NavButton::First));
  EXPECT_FALSE(enabled(NavButton::Prior));
  EXPECT_TRUE(enabled(NavButton::Next));
  EXPECT_TRUE(enabled(NavButton::Edit));
  // Post and Cancel are only on while editing, and RestoreBookmark only after a bookmark has been
  // saved.
  EXPECT_FALSE(enabled(NavButton::Post));
  EXPECT_FALSE(enabled(NavButton::Cancel));
  EXPECT_FALSE(enabled(NavButton::RestoreBookmark));

  nav->click(NavButton::Edit);
  EXPECT_TRUE(enabled(NavButton::Post));
  EXPECT_TRUE(enabled(NavButton::Cancel));
  EXPECT_FALSE(enabled(NavButton::Edit));
  nav->click(NavButton::Cancel);

  nav->click(NavButton::SaveBookmark);
  nav->click(NavButton::Last);
  EXPECT_TRUE(enabled(NavButton::First));
  EXPECT_TRUE(enabled(NavButton::RestoreBookmark));
  // Restoring returns to row 1, which was saved before Last moved away.
  nav->click(NavButton::RestoreBookmark);
  EXPECT_EQ(lines->recNo(), 1);

  lines->close();
  // A closed table leaves every button off.
  for (NavButton b : ui::DBNavigator::allButtons()) EXPECT_FALSE(enabled(b));
}

TEST_F(BoundTest, ConfirmDeleteAsksAndNoKeepsTheRow) {
  nav->setConfirmDelete(true);
  // Answers are used in order: the first delete is answered No, the second Yes.
  prompt.answers = {data::Answer::No, data::Answer::Yes};
  nav->click(NavButton::Delete);
  ASSERT_EQ(prompt.texts(), std::vector<std::string>{"Delete record?"});
  EXPECT_TRUE(prompt.shown[0].question);
  EXPECT_EQ(lines->recordCount(), 2);
  nav->click(NavButton::Delete);
  // The second click deletes the current row, bolt, and leaves nut.
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), std::vector<std::string>{"nut"});
}

TEST_F(BoundTest, AWindowMayStopAnActionAndHearsItsEnd) {
  std::vector<NavButton> done;
  // Setting the cancel flag in beforeAction stops the delete before it acts.
  QObject::connect(nav.get(), &ui::DBNavigator::beforeAction, [](NavButton b, bool* cancel) {
    if (b == NavButton::Delete) *cancel = true;
  });
  QObject::connect(nav.get(), &ui::DBNavigator::afterAction, [&](NavButton b) { done.push_back(b); });
  nav->click(NavButton::Delete);
  nav->click(NavButton::Next);
  EXPECT_EQ(lines->recordCount(), 2);
  // afterAction fired only for the action that ran, Next.
  EXPECT_EQ(done, std::vector<NavButton>{NavButton::Next});
  // Hints go to the buttons in their order: the first to First, the second to PriorPage.
  nav->setHints({QString::fromUtf8("第一筆"), "Back 10"});
  EXPECT_EQ(nav->button(NavButton::First)->toolTip(), QString::fromUtf8("第一筆"));
  EXPECT_EQ(nav->button(NavButton::PriorPage)->toolTip(), "Back 10");
}

TEST_F(BoundTest, ControlsAreReadOnlyWhileTheTableIsClosedAndSurviveItsEnd) {
  // A table of its own on the same file, so it can be closed and destroyed while the controls
  // stay.
  auto own = std::make_unique<store::Table>("own");
  own->setDatabaseFolder(dir.path());
  own->setTableName("CQuosub.DAT");
  own->open();
  ui::DataSource ds(own.get());
  ui::DBEdit name(&ds, "I_ITEMNAME");
  ui::DBGrid grid;
  grid.setColumns({ui::GridColumn("I_ITEMNAME")});
  grid.setDataSource(&ds);
  ui::DBNavigator bar(&ds, ui::DBNavigator::standardButtons());
  EXPECT_FALSE(name.isReadOnly());
  own->close();
  // Closing empties the edit, makes it read-only and leaves the grid with no rows; reopening shows
  // the first row again.
  EXPECT_TRUE(name.isReadOnly());
  EXPECT_EQ(name.text(), "");
  EXPECT_EQ(grid.model()->rowCount(), 0);
  own->open();
  EXPECT_EQ(name.text(), "bolt");
  own.reset();  // the table goes first
  // Destroying the table clears the source's pointer, and the controls fall back to the closed
  // state.
  EXPECT_EQ(ds.table(), nullptr);
  EXPECT_TRUE(name.isReadOnly());
  EXPECT_EQ(grid.model()->rowCount(), 0);
  bar.click(NavButton::Next);  // nothing to act on, nothing breaks
}

class OtherControlsTest : public uitest::TableFixture {};

TEST_F(OtherControlsTest, CheckComboDateAndLookupWriteTheirValues) {
  store::Table& header = makeTable("CQuo.DAT");
  addRow(header, {{"I_NO", "7"}, {"TAXTYPE", "Exem"}, {"EXDLVDATE", "2024-05-01"}});
  store::Table& clients = makeTable("Client.DAT");
  addRow(clients, {{"I_CODE", "C01"}, {"I_NAME", "Acme"}});
  addRow(clients, {{"I_CODE", "C02"}, {"I_NAME", "Brill"}});
  store::Table& servers = makeTable("MailServer.DAT");
  addRow(servers, {{"Host", "h"}, {"Account", "a"}, {"Use", false}});

  // One source per table; messages from the header's source go to prompt.
  ui::DataSource ds(&header), dsServers(&servers), dsClients(&clients);
  ds.setPrompt(&prompt);

  ui::DBCheckBox use(&dsServers, "Use", "Use");
  EXPECT_FALSE(use.isChecked());
  use.click();
  EXPECT_EQ(servers.state(), store::State::Edit);
  servers.post();
  // The check box stores its field as the text True.
  EXPECT_EQ(fileColumn("MailServer.DAT", "Use"), std::vector<std::string>{"True"});

  ui::DBComboBox tax(&ds, "TAXTYPE", {"Exem", "Excl", "Incl"});
  EXPECT_EQ(tax.currentText(), "Exem");
  // Index 2 of the three choices is Incl.
  tax.setCurrentIndex(2);
  emit tax.activated(2);  // as a pick from the list does
  EXPECT_EQ(header.asString("TAXTYPE"), "Incl");

  ui::DBDateEdit due(&ds, "EXDLVDATE");
  EXPECT_EQ(due.lineEdit()->text(), "2024-05-01");
  // The picked date is written as year-month-day text.
  due.pick(QDate(2024, 6, 30));
  EXPECT_EQ(header.asString("EXDLVDATE"), "2024-06-30");
  ui::DBDateEdit arrival(&ds, "EXARVDATE");
  EXPECT_EQ(arrival.lineEdit()->text(), "");
  // Month 13 stays in the line edit and is not refused yet.
  QTest::keyClicks(arrival.lineEdit(), "2024-13-01");

  ui::DBLookupCombo code;
  // The list shows code and name columns from the clients' source, and the chosen code goes to
  // I_CODE of the header.
  code.setListSource(&dsClients, "I_CODE", {ui::GridColumn("I_CODE", "I_Code", 20), ui::GridColumn("I_NAME", "I_Name", 20)});
  code.setDataSource(&ds);
  code.setField("I_CODE");
  ASSERT_EQ(code.listModel()->rowCount(), 2);
  EXPECT_EQ(code.listModel()->index(1, 1).data().toString(), "Brill");
  // Picking row 1 writes C02 and moves the clients' cursor to that row.
  code.pickRow(1);
  EXPECT_EQ(header.asString("I_CODE"), "C02");
  EXPECT_EQ(clients.asString("I_NAME"), "Brill");  // the list table is on the picked row
  EXPECT_EQ(code.text(), "C02");

  // The bad date is refused at the post, naming the field; the rest waits.
  EXPECT_THROW(header.post(), store::Error);
  EXPECT_EQ(arrival.lineEdit()->text(), "2024-13-01");
  arrival.lineEdit()->clear();
  // A blank typed after clearing stores an empty date, as the stored column shows.
  QTest::keyClicks(arrival.lineEdit(), " ");
  header.post();
  EXPECT_EQ(fileColumn("CQuo.DAT", "TAXTYPE"), std::vector<std::string>{"Incl"});
  EXPECT_EQ(fileColumn("CQuo.DAT", "EXDLVDATE"), std::vector<std::string>{"2024-06-30"});
  EXPECT_EQ(fileColumn("CQuo.DAT", "EXARVDATE"), std::vector<std::string>{""});
  EXPECT_EQ(fileColumn("CQuo.DAT", "I_CODE"), std::vector<std::string>{"C02"});
}

// Every kind of typing control bound to a text field stops at its width, so a
// value is never cut behind the user's back on post.
TEST_F(OtherControlsTest, TypingStopsAtTheFieldsWidthInEveryKindOfEdit) {
  store::Table& header = makeTable("CQuo.DAT");
  addRow(header, {{"I_NO", "7"}});
  store::Table& clients = makeTable("Client.DAT");
  ui::DataSource ds(&header), dsClients(&clients);
  ds.setPrompt(&prompt);

  ui::DBEdit title(&ds, "I_TRANNO");  // text(20)
  ui::DBComboBox out(&ds, "OUTMODE", {"dss", "xml"});  // text(3)
  ui::DBLookupCombo code;  // I_CODE text(20)
  code.setListSource(&dsClients, "I_CODE", {ui::GridColumn("I_CODE")});
  code.setDataSource(&ds);
  code.setField("I_CODE");
  ui::DBGrid grid;
  grid.setColumns({ui::GridColumn::pick("REPLY", {"Auto", "Update", "No"}), ui::GridColumn("I_REFNO")});
  grid.setDataSource(&ds);
  grid.show();

  // Selecting everything first makes each typing replace the text, so the result shows where the
  // limit cut it.
  auto typeAll = [](QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, text);
    return e->text();
  };
  EXPECT_EQ(typeAll(&title, "12345678901234567890XYZ"), "12345678901234567890");
  // The combo's line edit stops at three letters.
  EXPECT_EQ(typeAll(out.lineEdit(), "xmlz"), "xml");
  EXPECT_EQ(typeAll(code.lineEdit(), QString(25, 'C')), QString(20, 'C'));
  for (int column : {0, 1}) {
    QModelIndex at = grid.model()->index(0, column);
    grid.setCurrentIndex(at);
    grid.edit(at);
    QWidget* editor = grid.indexWidget(at);
    ASSERT_NE(editor, nullptr);
    // The pick-list column edits through a combo, whose line edit carries the limit.
    if (auto* box = qobject_cast<QComboBox*>(editor)) editor = box->lineEdit();
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    // REPLY stops at 6 characters and I_REFNO at 20.
    EXPECT_EQ(line->maxLength(), column == 0 ? 6 : 20);
  }
}

}  // namespace
