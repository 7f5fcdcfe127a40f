// The trade document window, offscreen, on a fresh installation: opened as
// the menu opens it, driven by clicks, checked on the tables and messages.
#include "trade/TfmCQuo.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <functional>

#include "app/TfmMain.h"
#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "gui/Modal.h"
#include "gui/Screenshot.h"
#include "support/Installed.h"
#include "trade/TfmEditorpanel.h"
#include "ui/GridModel.h"

namespace {

using testsupport::Installed;
using ui::NavButton;

// The refusal shown when a header has no client code; Upd Client is checked against it.
const char* kNoCode = "I_Code is Empty !\rPlease Enter I_Code First";

// A line's item number with its sales, tax and total amounts, stored as given.
struct Line {
  const char* item;
  double sal, tax, tot;
};

// Fixture owning the installation, the libraries handed to the window, and the window under test.
// TearDown closes and destroys the window while the installation still exists.
class TradeWindow : public ::testing::Test {
 protected:
  explicit TradeWindow(Installed::Options options = {}) : inst(options) {}
  data::TdmParceLink& dm() { return inst.dm(); }

  // A header (and its lines) in the files of `sales`, written before the
  // window opens, as earlier sessions would have left them.
  void addDocument(bool sales, const std::string& no, const std::string& code, const std::string& uNo = {},
                   std::vector<Line> lines = {}) {
    // Sales selects CQuo.DAT and purchase selects COrd.DAT, as the opening test checks, so the
    // rows land in the files of that mode.
    dm().selectTradeFiles(sales);
    auto& h = dm().tblTrans;
    h.append();
    h.setString("I_NO", no);
    h.setString("CATEGORY", "1");
    h.setString("I_CODE", code);
    // U_NO is written even when empty; a non-empty value makes the lines count as received, which
    // the deletion test relies on.
    h.setString("U_NO", uNo);
    h.post();
    // Amounts are posted as given, not recalculated, so tests can start from chosen totals such as
    // those the delete test sums.
    for (const Line& l : lines) {
      auto& s = dm().tblTransSub;
      s.append();
      s.setString("I_ITEMNO", l.item);
      s.setFloat("I_SALAMT", l.sal);
      s.setFloat("I_TAXAMT", l.tax);
      s.setFloat("I_TOTAMT", l.tot);
      s.post();
    }
  }
  void addClient(const char* code, const char* name) {
    auto& c = dm().tblClient;
    c.open();
    c.append();
    c.setString("I_CODE", code);
    c.setString("I_NAME", name);
    // Append copies this address into a new header's U_EMAIL.
    c.setString("U_EMAIL", "partner@example.test");
    c.post();
  }
  // The window on the files of `sales`, as the menu opens it.
  TfmCQuo& open(bool sales) {
    dm().selectTradeFiles(sales);
    window = std::make_unique<TfmCQuo>(dm(), libraries);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Messages from opening are dropped, so each test sees only those its own actions cause.
    inst.prompt.shown.clear();
    return *window;
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
  }
  std::vector<std::string> texts() const { return inst.prompt.texts(); }
  // Three passes let events that were queued while earlier ones were handled run too, such as an
  // editor's commit after Return.
  static void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }
  // `field` of every row of a table file, read by a cursor of its own.
  std::vector<std::string> column(const std::string& file, const std::string& field) {
    store::Table t("reader");
    t.setDatabaseFolder(dm().DataDir);
    t.setTableName(file);
    t.open();
    std::vector<std::string> out;
    for (t.first(); !t.eof(); t.next()) out.push_back(t.asString(field));
    return out;
  }

  Installed inst;
  data::Libraries libraries;
  std::unique_ptr<TfmCQuo> window;
};

// ---- Opening and closing ----------------------------------------------------------------

struct ModeCase {
  // For each mode: which files to select, then the caption, the top bar colour, the header file,
  // and the category names in stored order (digit 1 first).
  bool sales;
  const char* caption;
  QColor bar;
  const char* header;
  QStringList categories;
};

class OpeningTest : public TradeWindow, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OpeningTest, TheMenuOpensItMaximisedOnTheBrowseListAtTheLastDocument) {
  const ModeCase& mode = GetParam();
  addDocument(!mode.sales, "1", "OTHER");  // the other mode's files stay out of sight
  addDocument(mode.sales, "2", "C1");
  addDocument(mode.sales, "3", "C2");
  // The main window is opened on the installation and given the test's data module, so the menu
  // item acts on the files seeded above.
  TfmMain main(inst.folder(), inst.prompt);
  main.setDataModule(&dm());
  bool ran = false;
  // runModal is replaced so the dialog the menu item builds is handed to the test instead of
  // running modally. An ASSERT failure inside returns from this lambda only, and `ran` shows that
  // it was reached.
  main.runModal = [&](QDialog& dialog) {
    ran = true;
    auto* w = qobject_cast<TfmCQuo*>(&dialog);
    ASSERT_NE(w, nullptr);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), mode.caption);
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(w->pnTop->palette().color(QPalette::Window), mode.bar);
    EXPECT_EQ(dm().tblTrans.tableName(), mode.header);
    EXPECT_TRUE(w->views->browsing());
    EXPECT_TRUE(w->dbgCQuo->isVisible());
    EXPECT_FALSE(w->pgTrans->isVisible());
    EXPECT_EQ(w->pdBrowse->text(), "Detail");
    EXPECT_EQ(w->pgTrans->currentWidget(), w->tsI_Tran);
    EXPECT_EQ(w->dbgCQuo->model()->rowCount(), 2);
    // Two headers of this mode are listed, and row 1 (number 3) is current: the window starts at
    // the last document.
    EXPECT_EQ(w->dbgCQuo->currentIndex().row(), 1);
    EXPECT_EQ(dm().tblTrans.asString("I_NO"), "3");
    // Column 2 shows the stored category 1 under the mode's first name.
    EXPECT_EQ(w->dbgCQuo->model()->index(1, 2).data().toString(), mode.categories[0]);
    for (store::Table* t : {&dm().tblCItem, &dm().tblClieItem, &dm().dbisClieItem, &dm().tblClient,
                            static_cast<store::Table*>(&dm().qryClieItem), &dm().tblLSndRec, &dm().OutBox,
                            &dm().tblTmpIni, &dm().tblIni, &dm().tblIni2})
      EXPECT_TRUE(t->active()) << t->componentName();

    // Detail switches to the pages and renames the button to Browse.
    w->pdBrowse->click();
    EXPECT_FALSE(w->views->browsing());
    EXPECT_TRUE(w->pgTrans->isVisible());
    EXPECT_EQ(w->pdBrowse->text(), "Browse");
    w->pdExit->click();
  };
  if (mode.sales)
    main.Sales1Click();
  else
    main.Purchase1Click();
  ASSERT_TRUE(ran);
  // Closing lets go of the window's tables; the document tables stay open.
  for (store::Table* t : {&dm().tblCItem, &dm().tblClient, &dm().tblLSndRec, &dm().tblLSndRecOrd, &dm().OutBox,
                          &dm().tblIni2})
    EXPECT_FALSE(t->active()) << t->componentName();
  EXPECT_TRUE(dm().tblTrans.active() && dm().tblTransSub.active());
  EXPECT_TRUE(inst.prompt.texts().empty() ||
              inst.prompt.texts() == std::vector<std::string>{"Cannot find StreamToDB (Wrong DLL)"});
}

// One run per mode, named Sales or Purchase after the parameter.
INSTANTIATE_TEST_SUITE_P(
    Modes, OpeningTest,
    ::testing::Values(ModeCase{true, "Sales", QColor(0, 128, 128), "CQuo.DAT", {"Quote", "Sales", "SaRet"}},
                      ModeCase{false, "Purchase", QColor(255, 0, 0), "COrd.DAT", {"Order", "Purch", "PuRet"}}),
    [](const auto& info) { return std::string(info.param.sales ? "Sales" : "Purchase"); });

TEST_F(TradeWindow, ATableThatCannotBeOpenedIsShownAndTheWindowStillOpens) {
  // Removing Citem.DAT makes one table fail to open: exactly one error message names it, and the
  // window still opens on the browse list.
  std::filesystem::remove(std::filesystem::path(dm().DataDir) / "Citem.DAT");
  dm().selectTradeFiles(true);
  TfmCQuo w(dm(), libraries);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Error);
  EXPECT_NE(inst.prompt.shown[0].text.find("Citem"), std::string::npos) << inst.prompt.shown[0].text;
  EXPECT_TRUE(w.views->browsing());
  w.close();
}

// ---- Append -------------------------------------------------------------------------------

TEST_F(TradeWindow, AppendOffersTheModesCategoriesAndRefusesAnEmptyOne) {
  addClient("C1", "Acme");
  // Both modes run in one test; the first mode's window is destroyed before the second one is
  // made.
  for (bool sales : {true, false}) {
    TfmCQuo& w = open(sales);
    QStringList offered;
    bool stayed = false;
    testsupport::onModal<TfmEditorpanel>([&](TfmEditorpanel* d) {
      EXPECT_EQ(d->windowTitle(), "Append");
      for (int i = 0; i < d->cbCategory->count(); ++i) offered << d->cbCategory->itemText(i);
      // No category is preset, so OK with only a code set is refused with "Category Empty " and
      // the dialog stays open.
      EXPECT_EQ(d->cbCategory->currentText(), "");
      d->cbI_Code->setEditText("C1");
      d->pdOk->click();
      stayed = d->isVisible();
      d->pdCancel->click();
    });
    w.pdNew->click();
    EXPECT_EQ(offered, sales ? QStringList({"Quote", "Sales", "SaRet"}) : QStringList({"Order", "Purch", "PuRet"}));
    EXPECT_TRUE(stayed);
    EXPECT_EQ(texts(), std::vector<std::string>{"Category Empty "});
    EXPECT_TRUE(dm().tblTrans.isEmpty());
    EXPECT_TRUE(w.views->browsing());  // a cancelled Append leaves the view alone
    window.reset();
  }
}

TEST_F(TradeWindow, AppendForAnUnknownCodeAsksAndNoKeepsTheDialog) {
  TfmCQuo& w = open(true);
  // The scripted prompt answers No to the first question, the one about a new code.
  inst.prompt.answers = {data::Answer::No};
  bool stayed = false;
  testsupport::onModal<TfmEditorpanel>([&](TfmEditorpanel* d) {
    d->cbI_Code->setEditText("NEW1");
    d->cbCategory->setCurrentText("Sales");
    d->pdOk->click();
    stayed = d->isVisible();
    d->pdCancel->click();
  });
  w.pdNew->click();
  EXPECT_TRUE(stayed);
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].text, "New I_Code , Append ");
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
  EXPECT_TRUE(inst.prompt.shown[0].question);
  EXPECT_TRUE(dm().tblTrans.isEmpty());
  // GetI_No.DAT gets no row from the refused Append.
  EXPECT_TRUE(column("GetI_No.DAT", "I_No").empty());
}

TEST_F(TradeWindow, ConfirmedAppendShowsTheNewDocumentInTheDetailView) {
  addClient("C1", "Acme");
  addDocument(true, "1", "OLD");
  TfmCQuo& w = open(true);
  std::string number;
  testsupport::onModal<TfmEditorpanel>([&](TfmEditorpanel* d) {
    // Row 0 is C1, the only client, and index 1 is Sales, which is stored as 2.
    d->cbI_Code->pickRow(0);
    d->cbCategory->setCurrentIndex(1);
    d->pdOk->click();
    number = d->newNumber();
  });
  w.pdNew->click();
  EXPECT_TRUE(inst.prompt.shown.empty()) << texts().front();
  ASSERT_FALSE(number.empty());
  EXPECT_FALSE(w.views->browsing());
  // Confirming switches to the detail view, with the new number in a read-only field.
  EXPECT_EQ(w.pdBrowse->text(), "Browse");
  EXPECT_EQ(w.dbfI_No->text().toStdString(), number);
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  EXPECT_EQ(w.dbfCode->text(), "C1");
  EXPECT_EQ(w.dbfName->text(), "Acme");
  EXPECT_EQ(qobject_cast<QComboBox*>(w.pnI_Tran->control("Category"))->currentText(), "Sales");
  // The new number is appended after the existing header 1.
  EXPECT_EQ(column("CQuo.DAT", "I_NO"), (std::vector<std::string>{"1", number}));
  EXPECT_EQ(column("CQuo.DAT", "CATEGORY").back(), "2");
  // U_EMAIL comes from client C1.
  EXPECT_EQ(column("CQuo.DAT", "U_EMAIL").back(), "partner@example.test");
}

// ---- Pages and the number lock --------------------------------------------------------------

TEST_F(TradeWindow, TheBoldCodeAndNameHideOnlyOnBasicInfor) {
  // Every page is visited: the bold code and name hide on Basic Infor alone, where dbfI_Code shows
  // the code itself.
  addDocument(true, "1", "C1");
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  QStringList tabs;
  for (int i = 0; i < w.pgTrans->count(); ++i) tabs << w.pgTrans->tabText(i);
  EXPECT_EQ(tabs, QStringList({"I_Tran", "U_Tran", "Tran Terms", "Basic Infor", "Status Infor", "Flag Infor"}));
  for (int i = 0; i < w.pgTrans->count(); ++i) {
    w.pgTrans->setCurrentIndex(i);
    bool basic = w.pgTrans->currentWidget() == w.tsBasicInfor;
    EXPECT_EQ(w.dbfCode->isVisible(), !basic) << tabs[i].toStdString();
    EXPECT_EQ(w.dbfName->isVisible(), !basic) << tabs[i].toStdString();
  }
  EXPECT_EQ(w.dbfI_Code->text(), "C1");
}

TEST_F(TradeWindow, TheNumberLocksOnceItHasTextAndOnlyTheFirstTypedCharacterIsTaken) {
  addDocument(true, "5", "C1");
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  // An existing number is read-only; Insert unlocks the field for the new header.
  EXPECT_TRUE(w.dbfI_No->isReadOnly());

  w.dbnCQuo->click(NavButton::Insert);
  EXPECT_FALSE(w.dbfI_No->isReadOnly());
  w.dbfI_No->setFocus();
  QTest::keyClicks(w.dbfI_No, "78");
  // The first key makes the text non-empty and locks the field, so the 8 is dropped.
  EXPECT_EQ(w.dbfI_No->text(), "7");
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  w.dbnCQuo->click(NavButton::Post);
  EXPECT_EQ(column("CQuo.DAT", "I_NO"), (std::vector<std::string>{"5", "7"}));

  // Pasted at once, a number is taken whole.
  w.dbnCQuo->click(NavButton::Insert);
  QApplication::clipboard()->setText("123");
  // A paste arrives as one change, so all three digits go in before the lock applies.
  w.dbfI_No->paste();
  EXPECT_EQ(w.dbfI_No->text(), "123");
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  w.dbnCQuo->click(NavButton::Post);
  EXPECT_EQ(column("CQuo.DAT", "I_NO").back(), "123");
  w.dbnCQuo->click(NavButton::First);
  // Going back to an existing header keeps the lock.
  EXPECT_EQ(w.dbfI_No->text(), "5");
  EXPECT_TRUE(w.dbfI_No->isReadOnly());
  EXPECT_TRUE(inst.prompt.shown.empty());
}

// A header inserted with the navigator gets its category by name, on the
// pages and in the browse list; the file keeps the digit.
TEST_F(TradeWindow, ACategoryIsPickedByItsNameOnThePagesAndInTheBrowseList) {
  // Both modes; each adds one header with number 9 and changes its category twice.
  for (bool sales : {true, false}) {
    SCOPED_TRACE(sales ? "sales" : "purchase");
    const QStringList names = sales ? QStringList{"Quote", "Sales", "SaRet"} : QStringList{"Order", "Purch", "PuRet"};
    const std::string file = sales ? "CQuo.DAT" : "COrd.DAT";
    TfmCQuo& w = open(sales);
    w.pdBrowse->click();
    w.dbnCQuo->click(NavButton::Insert);
    auto* box = qobject_cast<QComboBox*>(w.pnI_Tran->control("Category"));
    // The U_Tran page has a box for the same field, and it must follow the I_Tran one.
    auto* uBox = qobject_cast<QComboBox*>(w.pnU_Tran->control("Category"));
    ASSERT_TRUE(box && uBox);
    QStringList offered;
    for (int i = 0; i < box->count(); ++i) offered << box->itemText(i);
    EXPECT_EQ(offered, names);
    EXPECT_EQ(box->currentText(), "");
    w.dbfI_No->setFocus();
    QTest::keyClicks(w.dbfI_No, "9");
    box->setFocus();
    // From the empty start, two Down presses land on the second name, which posts as the digit 2.
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), names[1]);
    EXPECT_EQ(uBox->currentText(), names[1]);
    w.dbnCQuo->click(NavButton::Post);
    EXPECT_EQ(column(file, "CATEGORY"), std::vector<std::string>{"2"});

    w.pdBrowse->click();
    QModelIndex at = w.dbgCQuo->model()->index(0, 2);
    EXPECT_EQ(at.data().toString(), names[1]);
    w.dbgCQuo->setCurrentIndex(at);
    w.dbgCQuo->edit(at);
    auto* editor = qobject_cast<QComboBox*>(w.dbgCQuo->indexWidget(at));
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isEditable());  // only the three names
    EXPECT_EQ(editor->currentText(), names[1]);
    // Index 2 picks the third name. Return commits the editor, and settle lets the commit be
    // handled before Post writes 3.
    editor->setCurrentIndex(2);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    w.dbnCQuo->click(NavButton::Post);
    EXPECT_EQ(column(file, "CATEGORY"), std::vector<std::string>{"3"});
    EXPECT_EQ(at.data().toString(), names[2]);
    EXPECT_EQ(box->currentText(), names[2]);
    EXPECT_TRUE(inst.prompt.shown.empty()) << texts().front();
    // The window is closed and destroyed before the other mode's window opens.
    window->close();
    window.reset();
  }
}

// ---- Leaving with unposted input ----------------------------------------------------------

// A typed remark or title used to be dropped without a word by Exit, the
// title bar's close or one Escape.
class UnpostedInputTest : public TradeWindow {
 protected:
  // Each test starts on header 1's detail view with an empty stored title.
  void SetUp() override {
    addDocument(true, "1", "C1");
    open(true).pdBrowse->click();
  }
  QLineEdit* title() { return static_cast<QLineEdit*>(window->pnI_Tran->control("I_Title")); }
  void typeTitle(const char* text) {
    title()->setFocus();
    QTest::keyClicks(title(), text);
  }
  // I_TITLE of the first header, read from the file rather than from the window.
  std::string stored() { return column("CQuo.DAT", "I_TITLE").at(0); }
  // Texts of the messages that asked a question, leaving out plain notices.
  std::vector<std::string> questions() {
    std::vector<std::string> q;
    for (auto& shown : inst.prompt.shown)
      if (shown.question) q.push_back(shown.text);
    return q;
  }
};

TEST_F(UnpostedInputTest, EveryWayOutAsksAndYesSavesNoDiscardsCancelStays) {
  using Close = std::function<void(TfmCQuo&)>;
  // Exit, the title bar's close button and Escape on another field must each go through the same
  // question.
  const std::pair<const char*, Close> ways[] = {
      {"Exit", [](TfmCQuo& w) { w.pdExit->click(); }},
      {"title bar", [](TfmCQuo& w) { w.close(); }},
      {"Escape elsewhere", [](TfmCQuo& w) {
         w.dbfI_No->setFocus();
         QTest::keyClick(w.dbfI_No, Qt::Key_Escape);
       }},
  };
  for (const auto& [way, close] : ways) {
    SCOPED_TRACE(way);
    // Every way after the first starts with the window closed by the previous Yes, so the window
    // is reopened.
    if (!window->isVisible()) open(true).pdBrowse->click();
    std::string before = stored();
    typeTitle("Bolts");
    inst.prompt.answers = {data::Answer::Cancel};
    close(*window);
    // Cancel asks once and keeps the window open, with the typed text after what was stored.
    EXPECT_EQ(questions(), std::vector<std::string>{ui::kSaveUnposted});
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(title()->text().toStdString(), before + "Bolts") << "staying keeps what was typed";

    inst.prompt.shown.clear();
    inst.prompt.answers = {data::Answer::No};
    close(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(), before);

    // open() clears the shown messages, so the last check counts only the question asked before
    // the Yes.
    open(true).pdBrowse->click();
    typeTitle("Nuts");
    inst.prompt.answers = {data::Answer::Yes};
    close(*window);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(stored(), before + "Nuts");
    EXPECT_EQ(questions(), std::vector<std::string>{ui::kSaveUnposted});
  }
}

TEST_F(UnpostedInputTest, EscapeFirstTakesBackTheFieldAndNothingChangedClosesWithoutAQuestion) {
  typeTitle("Bolts");
  // The first Escape only takes back the field's typing. With nothing left to save, the second
  // Escape closes without asking and leaves the header in Browse state.
  QTest::keyClick(title(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(title()->text(), "");
  EXPECT_TRUE(questions().empty());
  QTest::keyClick(title(), Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(questions().empty());
  EXPECT_EQ(stored(), "");
  EXPECT_EQ(dm().tblTrans.state(), store::State::Browse);
}

TEST_F(UnpostedInputTest, ACellStillBeingTypedIsSavedWithTheLine) {
  // A new line is inserted and its first cell edited; the cell's editor is either a line edit or a
  // combo box's line edit.
  window->dbnCQosub->click(NavButton::Insert);
  auto* grid = window->dbgI_Quosub;
  QModelIndex at = grid->model()->index(0, 0);
  grid->setCurrentIndex(at);
  grid->edit(at);
  auto* editor = qobject_cast<QLineEdit*>(grid->indexWidget(at));
  if (!editor)
    if (auto* box = qobject_cast<QComboBox*>(grid->indexWidget(at))) editor = box->lineEdit();
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "B-7");
  inst.prompt.answers = {data::Answer::Yes};
  // Exit with a Yes must commit the open editor into the line before posting.
  window->pdExit->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(column("CQuosub.DAT", "I_ITEMNO"), std::vector<std::string>{"B-7"});
  EXPECT_EQ(questions(), std::vector<std::string>{ui::kSaveUnposted});
}

// ---- Lines ------------------------------------------------------------------------------------

class LineGridTest : public TradeWindow {
 protected:
  QModelIndex cell(int row, int column) { return window->dbgI_Quosub->model()->index(row, column); }
  // Types into a cell of the line grid as a user does and presses Enter.
  void typeInto(int row, int column, const QString& text) {
    // selectAll makes the typed text replace the cell. Return commits it, and settle lets the
    // commit be handled before the caller posts or reads.
    auto* grid = window->dbgI_Quosub;
    grid->setCurrentIndex(cell(row, column));
    grid->edit(cell(row, column));
    QWidget* editor = grid->indexWidget(cell(row, column));
    ASSERT_NE(editor, nullptr);
    if (auto* box = qobject_cast<QComboBox*>(editor)) editor = box->lineEdit();
    auto* line = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClicks(line, text);
    QTest::keyClick(line, Qt::Key_Return);
    settle();
  }
};

TEST_F(LineGridTest, LinesAreAddedAndEditedInTheGrid) {
  // There is one existing line, A; Insert adds row 1, whose column 0 is I_ITEMNO and column 3 is
  // TAXTYPE.
  addDocument(true, "1", "C1", {}, {{"A", 1, 0, 1}});
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  w.dbnCQosub->click(NavButton::Insert);
  typeInto(1, 0, "B-7");
  typeInto(1, 3, "Excl");
  typeInto(1, 6, "4");
  w.dbnCQosub->click(NavButton::Post);
  EXPECT_EQ(column("CQuosub.DAT", "I_ITEMNO"), (std::vector<std::string>{"A", "B-7"}));
  EXPECT_EQ(column("CQuosub.DAT", "I_NO"), (std::vector<std::string>{"1", "1"}));  // under this document
  EXPECT_EQ(column("CQuosub.DAT", "TAXTYPE").back(), "Excl");

  // Column 7 is I_PRICE; the edited price of line A stays unposted until the current row changes.
  typeInto(0, 7, "2.5");
  w.dbgI_Quosub->setCurrentIndex(cell(1, 0));  // leaving the row posts it
  EXPECT_EQ(column("CQuosub.DAT", "I_PRICE").front(), "2.5");
  EXPECT_EQ(w.dbgU_Quosub->model()->rowCount(), 2);  // every line grid shows the same lines
  EXPECT_TRUE(inst.prompt.shown.empty());
}

// 1.125 was shown as 1.13 beside an amount of 22.5 for 20 pieces.
TEST_F(LineGridTest, APriceShowsTheDecimalsItHas) {
  // The typed price 1.125 must be shown and stored with all three decimals.
  addDocument(true, "1", "C1", {}, {{"A", 22.5, 1.125, 23.625}});
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  typeInto(0, 7, "1.125");
  w.dbnCQosub->click(NavButton::Post);
  testsupport::screenshot(&w, "Sales-price-decimals");
  EXPECT_EQ(cell(0, 7).data().toString(), "1.125");
  EXPECT_EQ(column("CQuosub.DAT", "I_PRICE"), std::vector<std::string>{"1.125"});
}

TEST_F(LineGridTest, DeletingALineReTotalsTheHeaderAndStartsTheGridAtItsFirstColumn) {
  // Three lines with sales of 10, 20 and 30 and totals of 10.5, 21 and 31.5; B, on row 1, is
  // deleted.
  addDocument(true, "1", "C1", {}, {{"A", 10, 0.5, 10.5}, {"B", 20, 1, 21}, {"C", 30, 1.5, 31.5}});
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  w.dbgI_Quosub->setCurrentIndex(cell(1, 5));
  w.dbnCQosub->click(NavButton::Delete);
  EXPECT_EQ(column("CQuosub.DAT", "I_ITEMNO"), (std::vector<std::string>{"A", "C"}));
  // What remains sums to 10 + 30 = 40 in sales and 10.5 + 31.5 = 42 in total, and the page shows
  // 42 too.
  EXPECT_DOUBLE_EQ(dm().tblTrans.asFloat("I_SALAMT"), 40);
  EXPECT_DOUBLE_EQ(dm().tblTrans.asFloat("I_TOTAMT"), 42);
  EXPECT_EQ(static_cast<ui::DBEdit*>(w.pnI_Tran->control("I_TotAmt"))->text(), "42");
  // After the delete, the current cell is back in the first column rather than column 5.
  EXPECT_EQ(w.dbgI_Quosub->currentIndex().column(), 0);
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(LineGridTest, AReceivedLineIsDeletedOnlyAfterAYes) {
  // U_NO P-9 marks the document as received, so each delete asks first. The first question is
  // answered No and keeps both lines; the second is answered Yes.
  addDocument(true, "1", "C1", "P-9", {{"A", 10, 0, 10}, {"B", 20, 0, 20}});
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  inst.prompt.answers = {data::Answer::No, data::Answer::Yes};
  w.dbnCQosub->click(NavButton::Delete);
  EXPECT_EQ(column("CQuosub.DAT", "I_ITEMNO").size(), 2u);
  w.dbnCQosub->click(NavButton::Delete);
  EXPECT_EQ(column("CQuosub.DAT", "I_ITEMNO").size(), 1u);
  const std::string question = "This is an Received item information. Sure to DELETE?";
  EXPECT_EQ(texts(), (std::vector<std::string>{question, question}));
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
}

TEST_F(TradeWindow, TheLineBarCarriesItsCaptionsAndHints) {
  TfmCQuo& w = open(true);
  // Expected tooltips of the ten navigator buttons, in the order the bar lists them.
  const QStringList hints = {"移至第一筆", "上一筆", "下一筆", "移至最後一筆", "新增", "刪除", "編輯", "傳送", "取消", "更新"};
  const auto& shown = w.dbnCQosub->buttons();
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(w.dbnCQosub->button(shown[i])->toolTip(), hints[qsizetype(i)]);
  // Each action button's caption and tooltip, compared exactly as written.
  const std::vector<std::tuple<QPushButton*, const char*, const char*>> buttons = {
      {w.pdClieItemAdd, "Add Detail", "Append an Item"},
      {w.pdItemAdd, "Updat Detail", "Update the Item"},
      {w.pdCOPYfmTPL, "COPY fm TPL", "Copy from Template 'ClieItem'"},
      {w.pdSAVEtoTPL, "SAVE to TPL", "Save to Template 'CItem' and 'ClieItem'"},
      {w.pdGetUPrQty, "Get U Pr/Qty", "Get U_Price and U_Qty"},
      {w.pdReCalAmt, "ReCal Amt", "Recalulate Amount"},
      {w.pdNew, "Append", "Add a New Transaction"},
      {w.pdCopy, "Copy", "Copy to a New Transaction "},
      {w.pdUpdateClient, "Upd Client", "Update Template 'Client'"},
      {w.pdSendmail, "Send Mail", "Append a Mail to OutBox"},
      {w.pdConvert, "Convert", "Convert to dBase or Pardox or Access"},
      {w.pdBackup, "Backup", "Copy to Backup and Delete"},
      {w.pdBrowse, "Detail", "Switch Browse or Detail View Mode"}};
  for (auto [button, caption, hint] : buttons) {
    EXPECT_EQ(button->text(), caption);
    EXPECT_EQ(button->toolTip(), hint) << caption;
  }
}

TEST_F(TradeWindow, UpdClientMakesTheClientFromTheHeaderOrSaysTheCodeIsMissing) {
  dm().selectTradeFiles(true);
  // A blank header is posted first, so first() makes this code-less header current for the first
  // press.
  dm().tblTrans.append();
  dm().tblTrans.post();
  addDocument(true, "2", "NEWC");
  TfmCQuo& w = open(true);
  dm().tblTrans.first();
  w.pdUpdateClient->click();
  EXPECT_EQ(texts(), std::vector<std::string>{kNoCode});
  dm().tblTrans.last();
  w.pdUpdateClient->click();
  // On the header with code NEWC, the press makes client NEWC and shows no further message.
  EXPECT_EQ(column("Client.DAT", "I_CODE"), std::vector<std::string>{"NEWC"});
  EXPECT_EQ(texts().size(), 1u);
}

TEST_F(TradeWindow, ReCalAmtTotalsTheLinesIntoTheHeader) {
  addDocument(true, "1", "C1");
  auto& s = dm().tblTransSub;
  // One line at 10 × 2.5 = 25 with 5 % exclusive tax of 1.25, totalling 26.25 once ReCal Amt runs.
  s.append();
  s.setString("TAXTYPE", "Excl");
  s.setFloat("TAXRATE", 0.05);
  s.setFloat("I_QTY", 10);
  s.setFloat("I_PRICE", 2.5);
  s.post();
  TfmCQuo& w = open(true);
  w.pdBrowse->click();
  w.pdReCalAmt->click();
  EXPECT_TRUE(inst.prompt.shown.empty()) << texts().front();
  EXPECT_EQ(column("CQuosub.DAT", "I_TOTAMT"), std::vector<std::string>{"26.25"});
  EXPECT_DOUBLE_EQ(dm().tblTrans.asFloat("I_TOTAMT"), 26.25);
  EXPECT_EQ(static_cast<ui::DBEdit*>(w.pnI_Tran->control("I_TaxAmt"))->text(), "1.25");
}

// Sending needs the engine library, which this installation carries.
class SendTest : public TradeWindow {
 protected:
  // withPrograms is set so the installation carries the engine library.
  SendTest() : TradeWindow(Installed::Options{true}) {}
  // Sales document 4 with both addresses, in its window; nullptr when the
  // engine library was not built.
  TfmCQuo* openSendable() {
    // The libraries are bound to the installation first; header 4 then gets both addresses before
    // the window opens on it.
    libraries.bind(inst.folder(), inst.prompt);
    if (!libraries.engineBound()) return nullptr;
    addDocument(true, "4", "C1");
    dm().tblTrans.edit();
    dm().tblTrans.setString("I_EMAIL", "me@example.test");
    dm().tblTrans.setString("U_EMAIL", "you@example.test");
    dm().tblTrans.post();
    return &open(true);
  }
};

// A second press queues a second order for the partner: only after a Yes.
TEST_F(SendTest, SendMailAgainAsksAndANoQueuesNothing) {
  // The first press asks nothing and queues the document. The second press asks and is refused
  // with No. The third asks again and queues on Yes.
  TfmCQuo* sendable = openSendable();
  if (!sendable) GTEST_SKIP() << "engine library not built: " << libraries.engineLoadError();
  TfmCQuo& w = *sendable;
  const std::string again = "I_No = 4 is already waiting in the OutBox; send again?";
  const std::string ready = "I_No = 4 is Ready for Sending in OutBox";
  inst.prompt.answers = {data::Answer::No, data::Answer::Yes};
  for (int i = 0; i < 3; ++i) w.pdSendmail->click();
  // Messages in order: ready, asked and refused, asked again, ready.
  EXPECT_EQ(texts(), (std::vector<std::string>{ready, again, again, ready}));
  EXPECT_EQ(column("OutBox.DAT", "I_No"), (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(column("LSndRec.DAT", "Action"), (std::vector<std::string>{"SndMail", "SndMail"}));
}

TEST_F(SendTest, SendMailQueuesTheDocumentInTheOutBox) {
  TfmCQuo* sendable = openSendable();
  if (!sendable) GTEST_SKIP() << "engine library not built: " << libraries.engineLoadError();
  TfmCQuo& w = *sendable;
  w.pdSendmail->click();
  EXPECT_EQ(texts(), std::vector<std::string>{"I_No = 4 is Ready for Sending in OutBox"});
  EXPECT_EQ(column("OutBox.DAT", "I_No"), std::vector<std::string>{"4"});
  std::string attach = column("OutBox.DAT", "Attach").front();
  // The queued mail's attachment is a file that exists on disk.
  EXPECT_TRUE(std::filesystem::exists(attach)) << attach;
  EXPECT_EQ(column("LSndRec.DAT", "Action"), std::vector<std::string>{"SndMail"});
  EXPECT_EQ(w.dbgLSndRec->model()->rowCount(), 1);  // on "Flag Infor" at once
}

}  // namespace
