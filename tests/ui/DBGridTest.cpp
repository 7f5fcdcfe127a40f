// The grid over a cursor: editing in place, posting, cancelling, pick lists,
// check boxes, display formats, following the cursor, lazy rows.
#include <QComboBox>
#include <QKeyEvent>
#include <QTableView>

#include "data/TdmParceLink.h"
#include "store/Connection.h"
#include "support/Installed.h"
#include "ui/DBGrid.h"
#include "ui/DBNavigator.h"
#include "ui/DataSource.h"
#include "ui/DisplayFormat.h"
#include "ui/GridModel.h"
#include "UiFixture.h"

namespace {

using store::Value;
using ui::GridColumn;

// Three lines, bolt, nut and gear with quantities 1 to 3, under Item, Qty and a Tax pick list; the
// grid is shown and exposed before each test so its cells can open editors and take keys.
class GridTest : public uitest::TableFixture {
 protected:
  void SetUp() override {
    lines = &makeTable("CQuosub.DAT");
    addRow(*lines, {{"I_ITEMNAME", "bolt"}, {"I_QTY", 1.0}, {"TAXTYPE", "Exem"}});
    addRow(*lines, {{"I_ITEMNAME", "nut"}, {"I_QTY", 2.0}, {"TAXTYPE", "Exem"}});
    addRow(*lines, {{"I_ITEMNAME", "gear"}, {"I_QTY", 3.0}, {"TAXTYPE", "Exem"}});
    lines->first();
    source = std::make_unique<ui::DataSource>(lines);
    source->setPrompt(&prompt);
    grid = std::make_unique<ui::DBGrid>();
    grid->setColumns({GridColumn("I_ITEMNAME", "Item", 20), GridColumn("I_QTY", "Qty", 8),
                      GridColumn::pick("TAXTYPE", {"Exem", "Excl", "Incl"}, "Tax", 6)});
    grid->setDataSource(source.get());
    grid->resize(600, 300);
    grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
  }
  void TearDown() override {
    // The grid goes before the source it shows.
    grid.reset();
    source.reset();
  }

  QModelIndex cell(int row, int column) const { return grid->model()->index(row, column); }
  // Opens the cell's editor as a user would, types `text` and presses Enter.
  void typeInto(int row, int column, const QString& text) {
    grid->setCurrentIndex(cell(row, column));
    grid->edit(cell(row, column));
    QWidget* editor = grid->indexWidget(cell(row, column));
    ASSERT_NE(editor, nullptr);
    // A pick-list cell edits through a combo, so typing goes to the combo's line edit.
    if (auto* box = qobject_cast<QComboBox*>(editor)) editor = box->lineEdit();
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, text);
    // Return commits the cell into the record; settle then lets queued events run before anything
    // is checked.
    QTest::keyClick(line, Qt::Key_Return);
    settle();
  }
  QString shownText(int row, int column) const { return cell(row, column).data(Qt::DisplayRole).toString(); }

  store::Table* lines = nullptr;
  std::unique_ptr<ui::DataSource> source;
  std::unique_ptr<ui::DBGrid> grid;
};

TEST_F(GridTest, TypedCellIsWrittenWhenTheRowIsLeft) {
  // Return leaves the row in Edit: the file still holds 1, 2, 3 while the cell shows 12.5.
  typeInto(1, 1, "12.5");
  EXPECT_EQ(lines->state(), store::State::Edit);
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_QTY"), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(shownText(1, 1), "12.5");

  // Moving to another row posts the edited one; recNo counts from 1, so grid row 2 is record 3.
  grid->setCurrentIndex(cell(2, 0));
  EXPECT_EQ(lines->state(), store::State::Browse);
  EXPECT_EQ(lines->recNo(), 3);
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_QTY"), (std::vector<std::string>{"1", "12.5", "3"}));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(GridTest, EscapeCancelsTheRow) {
  typeInto(0, 0, "washer");
  typeInto(0, 1, "9");
  // Escape drops every typed cell of the row, not only the last one.
  QTest::keyClick(grid.get(), Qt::Key_Escape);
  EXPECT_EQ(lines->state(), store::State::Browse);
  EXPECT_EQ(shownText(0, 0), "bolt");
  EXPECT_EQ(shownText(0, 1), "1");
  // Leaving the row after the cancel writes nothing.
  grid->setCurrentIndex(cell(1, 0));
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), (std::vector<std::string>{"bolt", "nut", "gear"}));
}

TEST_F(GridTest, AnInvalidNumberStaysOnShowAndRefusesThePost) {
  // The bad text is reported at once, naming the field.
  typeInto(0, 1, "12x");
  ASSERT_TRUE(shown("field I_QTY")) << (prompt.shown.empty() ? "" : prompt.shown.back().text);
  EXPECT_EQ(shownText(0, 1), "12x");  // nothing typed is lost

  prompt.shown.clear();
  grid->setCurrentIndex(cell(2, 0));  // leaving the row tries to post it
  settle();
  // The post is refused: the table stays in Edit on record 1, and the grid keeps row 0 current.
  EXPECT_EQ(lines->state(), store::State::Edit);
  EXPECT_EQ(lines->recNo(), 1);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_EQ(prompt.shown.size(), 1u);  // one message for one attempt
  EXPECT_TRUE(shown("field I_QTY"));

  // Once 12 replaces the bad text, leaving the row posts it.
  typeInto(0, 1, "12");
  grid->setCurrentIndex(cell(2, 0));
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_QTY"), (std::vector<std::string>{"12", "2", "3"}));
}

TEST_F(GridTest, PickListOffersItsValuesAndTakesFreeText) {
  grid->setCurrentIndex(cell(0, 2));
  grid->edit(cell(0, 2));
  auto* box = qobject_cast<QComboBox*>(grid->indexWidget(cell(0, 2)));
  ASSERT_NE(box, nullptr);
  // The combo holds the three listed choices in their order.
  ASSERT_EQ(box->count(), 3);
  EXPECT_EQ(box->itemText(2), "Incl");
  // Index 1 is Excl.
  box->setCurrentIndex(1);
  QTest::keyClick(box->lineEdit(), Qt::Key_Return);
  settle();
  // Moving into row 1 posts row 0; Zero is not in the list but is taken as typed.
  typeInto(1, 2, "Zero");
  // Row 1 is still in Edit, so it needs its own post.
  lines->post();
  EXPECT_EQ(fileColumn("CQuosub.DAT", "TAXTYPE"), (std::vector<std::string>{"Excl", "Zero", "Exem"}));
}

TEST_F(GridTest, CursorMovesMoveTheCurrentRow) {
  // Cursor moves made on the table move the grid's current row.
  lines->next();
  EXPECT_EQ(grid->currentIndex().row(), 1);
  ASSERT_TRUE(lines->locate("I_ITEMNAME", {Value("gear")}));
  EXPECT_EQ(grid->currentIndex().row(), 2);
  lines->first();
  EXPECT_EQ(grid->currentIndex().row(), 0);

  // The other way round, a grid move sets the cursor: row 2 is record 3.
  grid->setCurrentIndex(cell(2, 1));
  EXPECT_EQ(lines->recNo(), 3);
  // Keeps the row and moves to column 0.
  grid->selectFirstColumn();
  EXPECT_EQ(grid->currentIndex(), cell(2, 0));
}

TEST_F(GridTest, AnInsertedRowIsShownAndEditable) {
  ui::DBNavigator nav(source.get(), ui::DBNavigator::allButtons());
  nav.setPrompt(&prompt);
  // Insert adds a row at the end and makes it current: row 3 of four.
  nav.click(ui::NavButton::Insert);
  ASSERT_EQ(grid->model()->rowCount(), 4);
  EXPECT_EQ(grid->currentIndex().row(), 3);
  typeInto(3, 0, "spring");
  typeInto(3, 1, "4");
  EXPECT_EQ(lines->state(), store::State::Insert);
  EXPECT_EQ(shownText(3, 0), "spring");
  nav.click(ui::NavButton::Post);
  // Posting keeps the row count, and the new line is stored after the others.
  EXPECT_EQ(grid->model()->rowCount(), 4);
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_ITEMNAME"), (std::vector<std::string>{"bolt", "nut", "gear", "spring"}));

  nav.click(ui::NavButton::Insert);
  // Escape on a fresh insert removes its row again, so there are still four rows.
  QTest::keyClick(grid.get(), Qt::Key_Escape);
  EXPECT_EQ(grid->model()->rowCount(), 4);
  EXPECT_EQ(lines->state(), store::State::Browse);
}

TEST_F(GridTest, ColoursComeFromTheRowsValues) {
  // The callback gets the row's values and the column; only column 1 with a quantity under 2.5
  // turns red.
  grid->setCellColours([](const ui::GridRow& row, int column) {
    ui::CellColours c;
    if (column == 1 && row.number("I_QTY") < 2.5) c.text = Qt::red;
    return c;
  });
  EXPECT_EQ(cell(0, 1).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
  // Row 2 holds 3, and a cell with no colour gives no foreground value.
  EXPECT_FALSE(cell(2, 1).data(Qt::ForegroundRole).isValid());
  EXPECT_FALSE(cell(0, 0).data(Qt::ForegroundRole).isValid());
}

// A refused post (a required field left empty) is shown and the row stays.
class MailServerGridTest : public uitest::TableFixture {};

TEST_F(MailServerGridTest, RefusedPostShowsTheMessageAndKeepsTheRow) {
  store::Table& servers = makeTable("MailServer.DAT");
  addRow(servers, {{"Host", "smtp.a"}, {"Account", "ann"}, {"Use", true}});
  ui::DataSource source(&servers);
  ui::DBGrid grid;
  grid.setPrompt(&prompt);
  // Two check columns, Use and IsSmtp, around the two text columns.
  grid.setColumns({GridColumn::check("Use", "Use", 5), GridColumn("Host", "", 18), GridColumn("Account", "", 18),
                   GridColumn::check("IsSmtp", "IsSMTP", 5)});
  grid.setDataSource(&source);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));

  // Check boxes write 1 and 0.
  auto* model = grid.model();
  ASSERT_TRUE(model->flags(model->index(0, 3)) & Qt::ItemIsUserCheckable);
  // Check states go through setData with CheckStateRole and are stored as True and False.
  EXPECT_TRUE(model->setData(model->index(0, 3), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
  servers.post();
  EXPECT_EQ(fileColumn("MailServer.DAT", "IsSmtp"), std::vector<std::string>{"True"});
  EXPECT_EQ(fileColumn("MailServer.DAT", "Use"), std::vector<std::string>{"False"});
  EXPECT_EQ(model->index(0, 3).data(Qt::CheckStateRole).toInt(), Qt::Checked);

  // A new row with an Account but no Host.
  servers.append();
  servers.setString("Account", "bob");
  // Leaving the new row tries to post it; the refusal names Host, the table stays in Insert, and
  // the grid keeps the new row current as row 1.
  grid.setCurrentIndex(model->index(0, 1));  // leave the new row
  settle();
  EXPECT_EQ(servers.state(), store::State::Insert);
  EXPECT_TRUE(shown("Host"));
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(grid.currentIndex().row(), 1);
  EXPECT_EQ(model->index(1, 2).data().toString(), "bob");
}

// Display formats: a thousands separator where the pattern has one, at most
// two decimals, no trailing zeros.
struct FormatCase {
  const char* pattern;
  double value;
  const char* shown;
};

class DisplayFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Each case gives a pattern, a value and the text expected under the United States English locale.
TEST_P(DisplayFormatTest, Formats) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(ui::formatNumber(c.value, c.pattern, QLocale(QLocale::English, QLocale::UnitedStates)), c.shown);
}

// 0.005 rounds up to 0.01, -0.001 rounds to zero and loses its sign, 999999.995 carries into a new
// digit with its trailing zeros dropped, the 0.00 of #,##0.00 keeps two decimals, and 1e20 is
// written out in full.
INSTANTIATE_TEST_SUITE_P(Patterns, DisplayFormatTest,
                         ::testing::Values(FormatCase{",###.##", 0, "0"}, FormatCase{",###.##", 1234.5, "1,234.5"},
                                           FormatCase{",###.##", 0.005, "0.01"},
                                           FormatCase{",###.##", 12.3456, "12.35"},
                                           FormatCase{",###.##", -1234567.891, "-1,234,567.89"},
                                           FormatCase{",###.##", -0.001, "0"},
                                           FormatCase{"#,###.##", 1234567890.1, "1,234,567,890.1"},
                                           FormatCase{"#,###.##", 100, "100"},
                                           FormatCase{"#.##", 1234.5, "1234.5"},
                                           FormatCase{"#.##", 2.999, "3"},
                                           FormatCase{"#.##", -7.25, "-7.25"},
                                           FormatCase{"#,##0.00", 5, "5.00"},
                                           // Halves of the decimal text, which the binary value misses:
                                           // 2.675 is held as 2.67499999999999982236431605997495353221893310546875.
                                           FormatCase{",###.##", 2.675, "2.68"}, FormatCase{",###.##", 1.005, "1.01"},
                                           FormatCase{"#,###.##", 1.005, "1.01"}, FormatCase{"#.##", 1.005, "1.01"},
                                           FormatCase{",###.##", -2.675, "-2.68"},
                                           FormatCase{",###.##", 0.125, "0.13"},
                                           FormatCase{",###.##", 1.0049999999, "1"},
                                           FormatCase{",###.##", 999999.995, "1,000,000"},
                                           FormatCase{"#.##", 9.995, "10"},
                                           FormatCase{",###.##", 1e20, "100,000,000,000,000,000,000"},
                                           FormatCase{",###.##", 1234567.8912345678, "1,234,567.89"}));

TEST(DisplayFormat, UsesTheLocalesSeparators) {
  // German puts "." between groups and "," before the decimals; the .675 rounds up to ,68.
  EXPECT_EQ(ui::formatNumber(-1234567.675, ",###.##", QLocale(QLocale::German, QLocale::Germany)), "-1.234.567,68");
}

TEST_F(GridTest, FormattedCellsKeepTheStoredValueUnrounded) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // The format changes only the shown text.
  source->setDisplayFormat("I_QTY", ",###.##");
  typeInto(0, 1, "1234.5678");
  lines->post();
  EXPECT_EQ(shownText(0, 1), "1,234.57");
  // The edit role and the stored file keep all four decimals.
  EXPECT_EQ(cell(0, 1).data(Qt::EditRole).toString(), "1234.5678");
  EXPECT_EQ(fileColumn("CQuosub.DAT", "I_QTY").front(), "1234.5678");
  // The default locale is put back for the tests that follow.
  QLocale::setDefault(QLocale::system());
}

// A header grid and a line grid over the data module's linked tables.
TEST(MasterDetailGridTest, LinesFollowTheHeaderRow) {
  testsupport::Installed inst;
  auto& dm = inst.dm();
  // The installed data module must have its tables before any files are selected.
  ASSERT_TRUE(dm.tablesReady());
  dm.selectTradeFiles(true);
  // Two sales headers, numbered 1 and 2.
  for (const char* no : {"1", "2"}) {
    dm.tblTrans.append();
    dm.tblTrans.setString("I_NO", no);
    dm.tblTrans.post();
  }
  // Three lines, one under header 1 and two under header 2, joined by I_NO.
  for (auto [no, item] : {std::pair{"1", "a1"}, {"2", "b1"}, {"2", "b2"}}) {
    dm.tblTransSub.append();
    dm.tblTransSub.setString("I_NO", no);
    dm.tblTransSub.setString("I_ITEMNO", item);
    dm.tblTransSub.post();
  }
  ui::DataSource dsCQuo(&dm.tblTrans), dsCQosub(&dm.tblTransSub);
  ui::DBGrid headers, lineGrid;
  // The header grid is read-only, so it is used only to move the cursor.
  headers.setReadOnly(true);
  headers.setColumns({GridColumn("I_NO", "I_No", 14)});
  headers.setDataSource(&dsCQuo);
  lineGrid.setColumns({GridColumn("I_ITEMNO", "Item", 20)});
  lineGrid.setDataSource(&dsCQosub);
  headers.show();
  lineGrid.show();

  auto items = [&] {
    std::vector<std::string> v;
    for (int r = 0; r < lineGrid.model()->rowCount(); ++r)
      v.push_back(lineGrid.model()->index(r, 0).data().toString().toStdString());
    return v;
  };
  // Choosing a header row moves tblTrans, and the line grid shows only that header's lines.
  headers.setCurrentIndex(headers.model()->index(0, 0));
  EXPECT_EQ(items(), std::vector<std::string>{"a1"});
  headers.setCurrentIndex(headers.model()->index(1, 0));
  EXPECT_EQ(dm.tblTrans.asString("I_NO"), "2");
  EXPECT_EQ(items(), (std::vector<std::string>{"b1", "b2"}));
  // A cursor move on the header table also moves the header grid and refreshes the lines.
  dm.tblTrans.first();
  EXPECT_EQ(headers.currentIndex().row(), 0);
  EXPECT_EQ(items(), std::vector<std::string>{"a1"});
}

// 100,000 in-box rows: the model counts them without reading them, and the
// last row is read from its own block.
class LazyGridTest : public uitest::TableFixture {};

TEST_F(LazyGridTest, ALargeTableIsReadOnlyWhereShown) {
  const int rows = 100000;
  // An empty table file with the application's InBox schema.
  store::createTableFile(dir.path() / "InBox.DAT", data::schema::table("InBox.DAT"));
  {
    auto conn = store::Connection::open(dir.path() / "InBox.DAT", "InBox");
    // One transaction around all 100,000 inserts, so they are committed in a single write.
    conn->exec("BEGIN");
    for (int i = 0; i < rows; ++i) {
      auto st = conn->prepare("INSERT INTO InBox (InDate, Title) VALUES (?, ?)");
      st.bind(1, Value("20240101"));
      st.bind(2, Value("mail " + std::to_string(i)));
      st.step();
    }
    conn->exec("COMMIT");
  }
  store::Table inbox("InBox");
  inbox.setDatabaseFolder(dir.path());
  inbox.setTableName("InBox.DAT");
  inbox.open();
  ui::DataSource source(&inbox);
  ui::DBGrid grid;
  grid.setReadOnly(true);
  grid.setColumns({GridColumn("InDate", "InDate", 8), GridColumn("Title", "Title", 30)});
  grid.setDataSource(&source);
  grid.resize(500, 400);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  settle();
  // The count is right even though few rows have been read, as the cache check below shows.
  EXPECT_EQ(grid.model()->rowCount(), rows);

  // Jumping to the last record makes the grid's last row current and reads that row: index 99999
  // holds mail 99999.
  inbox.last();
  settle();
  EXPECT_EQ(grid.currentIndex().row(), rows - 1);
  EXPECT_EQ(grid.model()->index(rows - 1, 1).data().toString(), "mail 99999");
  // Fewer than 1,000 of the 100,000 rows are held in the table's cache.
  EXPECT_LT(inbox.cachedRowCount(), 1000);
}

}  // namespace
