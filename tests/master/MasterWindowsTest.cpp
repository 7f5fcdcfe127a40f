// The client window with its client item dialogs, the item window and the
// default ini files window, driven as a user drives them.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gui/Modal.h"
#include "gui/Screenshot.h"
#include "master/MasterOperations.h"
#include "master/TfmClieitemAdd.h"
#include "master/TfmClieitemEdit.h"
#include "master/TfmClient.h"
#include "master/TfmDefaultIni.h"
#include "master/TfmItem.h"
#include "store/Table.h"
#include "support/Certificates.h"
#include "support/Installed.h"
#include "trust/Pins.h"
#include "ui/DBComboBox.h"
#include "ui/DBEdit.h"
#include "ui/GridModel.h"

namespace {

// Opens the table, appends one row, sets each listed field from its string and posts it; the table
// stays open afterwards, so a caller that needs it closed closes it itself, as the fixture does
// with tblCItem.
void addRow(store::Table& t, const std::vector<std::pair<std::string, std::string>>& values) {
  t.open();
  t.append();
  for (auto& [f, v] : values) t.setString(f, v);
  t.post();
}

using testsupport::screenshot;

// Each test gets its own fixture and so its own Installed instance; the rows give client A two
// items (P1 priced 1234.567, and P2) and client B one (P2), which the page, append and delete
// tests below count on.
class MasterWindows : public ::testing::Test {
 protected:
  MasterWindows() {
    auto& d = inst.dm();
    addRow(d.tblClient, {{"I_CODE", "A"}, {"I_NAME", "Alpha"}, {"OUTMODE", "xml"}});
    addRow(d.tblClient, {{"I_CODE", "B"}, {"I_NAME", "Beta"}});
    addRow(d.tblCItem, {{"I_ItemNo", "P1"}, {"I_ItemName", "Pen"}, {"I_Barcode", "111"}});
    addRow(d.tblCItem, {{"I_ItemNo", "P2"}, {"I_ItemName", "Pad"}, {"I_Barcode", "222"}});
    addRow(d.tblClieItem, {{"I_Code", "A"}, {"I_ItemNo", "P1"}, {"DiscPrice", "1234.567"}});
    addRow(d.tblClieItem, {{"I_Code", "A"}, {"I_ItemNo", "P2"}});
    addRow(d.tblClieItem, {{"I_Code", "B"}, {"I_ItemNo", "P2"}});
    // Left closed so the tests can see the windows open it themselves and close it again when they
    // close.
    d.tblCItem.close();
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  // Opened as the menu opens it.
  TfmClient& openClient() {
    // The caller opens the client and ini tables; the window opens the item catalogue and the
    // client item set on its own, as the first test checks, and on close shuts only some of them.
    dm().tblClient.open();
    dm().tblIni.open();
    client = std::make_unique<TfmClient>(dm());
    client->show();
    // EXPECT rather than ASSERT because the function returns a reference, and a fatal gtest
    // assertion can only return from a void function.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(client.get()));
    return *client;
  }
  testsupport::Installed inst;
  // Kept in the fixture so the window outlives openClient and tests can close it later.
  std::unique_ptr<TfmClient> client;
};

TEST_F(MasterWindows, ClientOpensOnTheListAndSwitchesToThePages) {
  TfmClient& w = openClient();
  screenshot(&w, "Client-list");
  EXPECT_EQ(w.windowTitle(), "Client");
  EXPECT_TRUE(w.views->browsing());
  EXPECT_EQ(w.pdBrowse->text(), "Detail");
  EXPECT_TRUE(dm().tblCItem.active() && dm().dbisClieItem.active());
  // pdBrowse toggles between the list and the detail pages, and its caption names the view a click
  // would go to: Detail while browsing, Browse on the pages.
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  EXPECT_FALSE(w.views->browsing());
  EXPECT_EQ(w.pdBrowse->text(), "Browse");
  // Leaving the list lands on the Basic Infor page.
  EXPECT_EQ(w.pgClient->currentWidget(), w.tsBasicInfor);
  screenshot(&w, "Client-BasicInfor");
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  EXPECT_TRUE(w.views->browsing());

  QStringList tabs;
  for (int i = 0; i < w.pgClient->count(); ++i) tabs << w.pgClient->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Basic Infor", "Tran Terms", "ClieItem", "Ini File Name"}));
  // The trailing space is part of the label's text and is compared exactly.
  EXPECT_EQ(w.lbIniFile->text(), "Please Fill in The File Name including extension ");
  EXPECT_TRUE(w.lbIniFile->font().bold());
  EXPECT_NE(w.pnBasicInfor->control("U_MBTel"), nullptr);
  EXPECT_NE(w.pnTranTerms->control("Card_Expi"), nullptr);
}

TEST_F(MasterWindows, PageChangeShowsTheBoldCodeAndPutsItemsOnTheLast) {
  TfmClient& w = openClient();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  // Making A the current client leaves its two rows, P1 and P2, in the client item set.
  ASSERT_TRUE(dm().tblClient.locate("I_CODE", {"A"}));
  // The item cursor starts on the first row so the page switch below has a move to make.
  dm().dbisClieItem.first();
  w.pgClient->setCurrentWidget(w.tsTranTerms);
  EXPECT_TRUE(w.dbfCode->isVisible());
  EXPECT_EQ(w.dbfCode->text(), "A");
  EXPECT_TRUE(w.dbfName->font().bold());
  screenshot(&w, "Client-TranTerms");
  // Showing the ClieItem page moves the item cursor to the last row, here P2 of A's two.
  w.pgClient->setCurrentWidget(w.tsClieItem);
  EXPECT_EQ(dm().dbisClieItem.asString("I_ItemNo"), "P2");
  EXPECT_EQ(dm().dbisClieItem.recordCount(), 2);
  // A price shows the decimals it has (it used to show 1,234.57).
  EXPECT_EQ(w.dbgClieItem->model()->index(0, 9).data().toString(), "1,234.567");
  EXPECT_EQ(w.dbgClieItem->model()->index(0, 12).data(Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::Alignment(Qt::AlignCenter));  // Template
  screenshot(&w, "Client-ClieItem");
  dm().tblClient.next();  // another client shows only its own items
  EXPECT_EQ(dm().dbisClieItem.recordCount(), 1);
  w.pgClient->setCurrentWidget(w.tsIniFile);
  screenshot(&w, "Client-IniFileName");
  w.pgClient->setCurrentWidget(w.tsBasicInfor);
  // The bold code field shows only on pages other than Basic Infor, which holds an I_Code field of
  // its own.
  EXPECT_FALSE(w.dbfCode->isVisible());
}

TEST_F(MasterWindows, ClientCertificateIsImportedShownExportedAndRemoved) {
  testsupport::TempDir files;
  // The certificate's PEM file lives in a temporary folder, and its fingerprint read straight from
  // that file is what the label and the exported copy are checked against.
  auto cert = testsupport::makeTestCertificate(files.path(), "alpha", "alpha@example.com", 0, 365);
  const std::string fingerprint = trust::Certificate::readFile(cert.pem).fingerprint();
  TfmClient& w = openClient();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  ASSERT_TRUE(dm().tblClient.locate("I_CODE", {"A"}));
  EXPECT_EQ(w.lbCertificate->text(), "No certificate pinned");
  EXPECT_FALSE(w.pbCertExport->isEnabled() || w.pbCertRemove->isEnabled());

  QString answer;
  // The file chooser is replaced by a lambda returning whatever answer holds at the time of the
  // click, so each button below is steered by setting answer first.
  w.askCertificateFile = [&](const QString&, bool) { return answer; };
  answer = QString::fromStdString(cert.pem.string());
  QTest::mouseClick(w.pbCertImport, Qt::LeftButton);
  // An empty prompt list means the import raised no message; otherwise the first text is printed.
  EXPECT_TRUE(inst.prompt.shown.empty()) << inst.prompt.texts().front();
  EXPECT_TRUE(w.lbCertificate->text().contains(QString::fromStdString(fingerprint))) << w.lbCertificate->text().toStdString();
  EXPECT_TRUE(w.lbCertificate->text().contains("(valid)"));
  screenshot(&w, "Client-Certificate");
  // Moving to B and back to A shows the label follows the current client's pin.
  dm().tblClient.next();  // B has none
  EXPECT_EQ(w.lbCertificate->text(), "No certificate pinned");
  dm().tblClient.prior();
  ASSERT_TRUE(w.pbCertExport->isEnabled());

  answer = QString::fromStdString((files / "exported.pem").string());
  QTest::mouseClick(w.pbCertExport, Qt::LeftButton);
  EXPECT_EQ(trust::Certificate::readFile(files / "exported.pem").fingerprint(), fingerprint);

  // Answers are used in order: the first Remove gets No and keeps the pin, the second gets Yes and
  // drops it; the same question is asked both times.
  inst.prompt.answers = {data::Answer::No, data::Answer::Yes};
  QTest::mouseClick(w.pbCertRemove, Qt::LeftButton);  // No keeps it
  EXPECT_TRUE(trust::pinOf(dm().DataDir, "A"));
  QTest::mouseClick(w.pbCertRemove, Qt::LeftButton);
  EXPECT_FALSE(trust::pinOf(dm().DataDir, "A"));
  EXPECT_EQ(w.lbCertificate->text(), "No certificate pinned");
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>(2, "Remove the certificate pinned for client A?")));

  // Cleared so the one message from the bad file can be counted alone.
  inst.prompt.shown.clear();
  answer = QString::fromStdString((files / "none.pem").string());
  // A file whose text holds no certificate makes the import refuse with one message and pin
  // nothing.
  testsupport::writeFile(files / "none.pem", "no certificate");
  QTest::mouseClick(w.pbCertImport, Qt::LeftButton);
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_NE(inst.prompt.shown[0].text.find("holds no X.509 certificate"), std::string::npos);
  EXPECT_FALSE(trust::pinOf(dm().DataDir, "A"));
}

TEST_F(MasterWindows, ClientPostsKeepTheOutModeRule) {
  TfmClient& w = openClient();
  // Each pass inserts another client with the duplicate code A and answers Yes, so four rows are
  // saved; only the exact lower-case xml is kept, while XML, empty and any other text are stored
  // as dss.
  for (auto [typed, stored] : {std::pair{"xml", "xml"}, {"XML", "dss"}, {"", "dss"}, {"abc", "dss"}}) {
    w.dbnClient->click(ui::NavButton::Insert);
    dm().tblClient.setString("I_CODE", "A");  // twice is fine, once confirmed
    inst.prompt.answers = {data::Answer::Yes};
    dm().tblClient.setString("OUTMODE", typed);
    w.dbnClient->click(ui::NavButton::Post);
    EXPECT_EQ(dm().tblClient.asString("OUTMODE"), stored) << typed;
  }
  // One duplicate question per post, four posts.
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>(4, "Client code A exists already; save anyway?"));
  // Closing the window closes the client and catalogue tables but leaves the client item set and
  // the ini table open.
  client->close();
  EXPECT_FALSE(dm().tblClient.active());
  EXPECT_FALSE(dm().tblCItem.active());
  EXPECT_TRUE(dm().dbisClieItem.active() && dm().tblIni.active());
}

TEST_F(MasterWindows, AppendOpensTheEditDialogOnTheNewItemAndConfirmFillsDefaults) {
  TfmClient& w = openClient();
  ASSERT_TRUE(dm().tblClient.locate("I_CODE", {"B"}));
  bool missedAdd = false, missedEdit = false;
  // onModal takes a handler to run on a dialog of that type shown modally, plus a flag the test
  // expects to stay false once the dialog has come and gone; handlers are registered before the
  // click that opens the dialog.
  testsupport::onModal<TfmClieitemAdd>(
      [&](TfmClieitemAdd* add) {
        EXPECT_EQ(add->windowTitle(), "Append");
        screenshot(add, "ClieitemAdd");
        // Row 1 of the lookup is P2, which B already has, so confirm is refused, the field is
        // cleared and the dialog stays open.
        add->dblcItemAdd->pickRow(1);  // P2, which B has: refused
        add->pbConfirmClick();
        EXPECT_EQ(inst.prompt.texts().back(), "This Item Exists Already, Please Reenter ");
        EXPECT_TRUE(add->dblcItemAdd->text().isEmpty());
        EXPECT_TRUE(add->isVisible());
        // Row 0 is P1, which B lacks; the nested handler is registered before the confirm below
        // opens the edit dialog over the add dialog.
        add->dblcItemAdd->pickRow(0);
        testsupport::onModal<TfmClieitemEdit>(
            [&](TfmClieitemEdit* edit) {
              EXPECT_EQ(edit->windowTitle(), "Edit Client Item");
              screenshot(edit, "ClieitemEdit");
              auto text = [&](const char* c) {
                return static_cast<QLineEdit*>(edit->pnFields->control(c))->text();
              };
              EXPECT_EQ(text("I_ItemNo"), "P1");
              EXPECT_EQ(text("I_ItemName"), "Pen");
              EXPECT_EQ(text("I_BarCode"), "111");
              // The fields are filled from the chosen catalogue item, P1 Pen 111, and the ratio
              // starts empty.
              EXPECT_EQ(text("StkRatio"), "");
              QTest::keyClicks(edit->pnFields->control("StdUnit"), "PCS");
              // The typed x is not what gets stored: the saved row reads Y.
              QTest::keyClicks(edit->pnFields->control("Template"), "x");
              edit->pbConfirmClick();
              EXPECT_FALSE(edit->isVisible());
            },
            &missedEdit);
        add->pbConfirmClick();
      },
      &missedAdd);
  // The click runs the add handler, and through it the edit handler, before the checks below.
  QTest::mouseClick(w.pbAppend, Qt::LeftButton);
  EXPECT_FALSE(missedAdd || missedEdit);
  auto& items = dm().dbisClieItem;
  // B now has P2 and the new P1, and the set sits on the new row.
  EXPECT_EQ(items.recordCount(), 2);  // the list shows it at once
  EXPECT_EQ(items.asString("I_ItemNo"), "P1");
  EXPECT_EQ(items.asString("StkUnit"), "PCS");
  // PackUnit takes the unit typed as StdUnit, and PackRatio is 1, though neither was typed.
  EXPECT_EQ(items.asString("PackUnit"), "PCS");
  EXPECT_EQ(items.asFloat("PackRatio"), 1);
  EXPECT_EQ(items.asString("Template"), "Y");
}

TEST_F(MasterWindows, EditCancelRestoresAndConfirmWithoutItemRefuses) {
  openClient();
  dm().tblClient.locate("I_CODE", {"A"});
  // dsClieItem2 is the source over A's client item rows; the dialog is built on it directly, not
  // through Append.
  ui::DataSource* ds = client->dsClieItem2;
  {
    TfmClieitemEdit edit(dm(), ds);
    edit.show();
    auto* unit = static_cast<QLineEdit*>(edit.pnFields->control("StdUnit"));
    QTest::keyClicks(unit, "BOX");
    // Cancel puts back the stored value, empty here; a second Cancel with nothing pending leaves
    // it the same.
    edit.pbCancelClick();
    EXPECT_EQ(unit->text(), "");
    edit.pbCancelClick();
    EXPECT_EQ(unit->text(), "");
  }
  // A client posted straight through the table has no client item rows, so confirm in the edit
  // dialog shows kNoClientItem and adds no row.
  dm().tblClient.append();  // a new client has no items yet
  dm().tblClient.setString("I_CODE", "NEW");
  dm().tblClient.post();
  TfmClieitemEdit edit(dm(), ds);
  edit.pbConfirmClick();
  EXPECT_EQ(inst.prompt.texts().back(), master::kNoClientItem);
  EXPECT_EQ(dm().dbisClieItem.recordCount(), 0);
}

// What the file holds, read apart from the window's cursors.
std::vector<std::string> stored(const std::string& dataDir, const std::string& file, const std::string& field) {
  // A separate table named check on the same folder and file, so it reads what was saved,
  // untouched by the window's current row or pending edits.
  store::Table t("check");
  t.setDatabaseFolder(dataDir);
  t.setTableName(file);
  t.open();
  std::vector<std::string> values;
  // Values come back in file order, first row to eof.
  for (t.first(); !t.eof(); t.next()) values.push_back(t.asString(field));
  return values;
}

// Documents find their client by its code: an empty or repeated one is saved
// only after a Yes, and a No leaves the typed row waiting in edit.
TEST_F(MasterWindows, ClientWindowAsksBeforeSavingAnEmptyOrRepeatedCode) {
  TfmClient& w = openClient();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  auto* code = static_cast<QLineEdit*>(w.pnBasicInfor->control("I_Code"));
  ASSERT_NE(code, nullptr);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"", "Client code is empty; save anyway?"},
      {"A", "Client code A exists already; save anyway?"},
  };
  std::vector<std::string> codes{"A", "B"};
  for (const auto& [typed, question] : cases) {
    w.dbnClient->click(ui::NavButton::Insert);
    // Typing the empty string types nothing, so the new row's code stays empty.
    QTest::keyClicks(code, typed);
    inst.prompt.shown.clear();
    inst.prompt.answers = {data::Answer::No};
    // With No the post is abandoned: the file is unchanged and the row stays in Insert, so the Yes
    // post that follows saves that same row.
    w.dbnClient->click(ui::NavButton::Post);
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{question});
    EXPECT_EQ(stored(dm().DataDir, "Client.DAT", "I_CODE"), codes) << typed;
    EXPECT_EQ(dm().tblClient.state(), store::State::Insert) << typed;
    inst.prompt.answers = {data::Answer::Yes};
    w.dbnClient->click(ui::NavButton::Post);
    // Saved rows go to the end of the file, after the fixture's A and B.
    codes.push_back(typed);
    EXPECT_EQ(stored(dm().DataDir, "Client.DAT", "I_CODE"), codes) << typed;
  }
  // A new code, and another field of a row that was a duplicate already,
  // are saved without a word.
  inst.prompt.shown.clear();
  w.dbnClient->click(ui::NavButton::Insert);
  // C is new, so its post asks nothing.
  QTest::keyClicks(code, "C");
  w.dbnClient->click(ui::NavButton::Post);
  // locate finds the fixture's A, the first row in the file, which is why only the first I_TEL
  // holds 555.
  ASSERT_TRUE(dm().tblClient.locate("I_CODE", {"A"}));
  QTest::keyClicks(static_cast<QLineEdit*>(w.pnBasicInfor->control("I_Tel")), "555");
  w.dbnClient->click(ui::NavButton::Post);
  EXPECT_TRUE(inst.prompt.shown.empty()) << inst.prompt.texts().front();
  // Five rows: A, B, the empty code, the second A and C.
  EXPECT_EQ(stored(dm().DataDir, "Client.DAT", "I_CODE").size(), 5u);
  EXPECT_EQ(stored(dm().DataDir, "Client.DAT", "I_TEL"), (std::vector<std::string>{"555", "", "", "", ""}));
}

TEST_F(MasterWindows, ItemWindowAsksBeforeSavingAnEmptyOrRepeatedNumber) {
  auto& d = dm();
  d.tblCItem.open();
  TfmItem w(d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // Each pass inserts a row; a No is followed by Cancel, which drops the unsaved row, so only the
  // final P1 answered Yes reaches the file.
  for (auto [typed, answer] : {std::pair{"P1", data::Answer::No}, {"", data::Answer::No}, {"P1", data::Answer::Yes}}) {
    w.dbnItem->click(ui::NavButton::Insert);
    d.tblCItem.setString("I_ItemNo", typed);
    inst.prompt.shown.clear();
    inst.prompt.answers = {answer};
    w.dbnItem->click(ui::NavButton::Post);
    // typed is a C string, so *typed is false only for the empty one.
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{*typed ? "Item number P1 exists already; save anyway?"
                                                                   : "Item number is empty; save anyway?"});
    if (answer == data::Answer::No) w.dbnItem->click(ui::NavButton::Cancel);
  }
  // The two fixture items and the second P1.
  EXPECT_EQ(stored(d.DataDir, "Citem.DAT", "I_ItemNo"), (std::vector<std::string>{"P1", "P2", "P1"}));
  w.close();
}

// The catalogue's current row is not what the user chose when the number was
// typed: an empty or unknown one is refused and the dialog stays open.
TEST_F(MasterWindows, ClientItemAppendRefusesAnEmptyOrUnknownNumber) {
  TfmClient& w = openClient();
  ASSERT_TRUE(dm().tblClient.locate("I_CODE", {"B"}));
  bool missed = false;
  testsupport::onModal<TfmClieitemAdd>(
      [&](TfmClieitemAdd* add) {
        for (const char* typed : {"", "ZZZ-9"}) {
          add->dblcItemAdd->setEditText(typed);
          add->pbConfirmClick();
          EXPECT_TRUE(add->isVisible()) << typed;
        }
        add->pbExitClick();
      },
      &missed);
  QTest::mouseClick(w.pbAppend, Qt::LeftButton);
  EXPECT_FALSE(missed);
  EXPECT_EQ(inst.prompt.texts(), (std::vector<std::string>{master::kNoItemNo,
                                                           std::string(master::kUnknownItemNo) + "ZZZ-9"}));
  EXPECT_EQ(stored(dm().DataDir, "clieitem.DAT", "I_ItemNo"), (std::vector<std::string>{"P1", "P2", "P2"}));
}

TEST_F(MasterWindows, ItemGridColoursOnwayBlueAndLowStockRed) {
  auto& d = dm();
  // Four more items, all numbered S, with stocks just below, at and above 49.5 and one with no
  // stock.
  for (const char* stock : {"49.4", "49.5", "50.5", ""}) addRow(d.tblCItem, {{"I_ItemNo", "S"}, {"StockQty", stock}});
  d.tblCItem.open();
  TfmItem w(d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  screenshot(&w, "Item");
  EXPECT_EQ(w.windowTitle(), "Item");
  auto colour = [&](int row, int col) { return w.dbgItem->model()->index(row, col).data(Qt::ForegroundRole).value<QColor>(); };
  // Rows 0 and 1 are the fixture's items with no stock: red.
  const std::vector<QColor> expected{Qt::red, Qt::red, Qt::red, Qt::black, Qt::black, Qt::red};
  // 49.4 is red while 49.5 and 50.5 are black, so the boundary lies between 49.4 and 49.5; the
  // empty stock is red like the fixture rows, and column 3 is blue on every row.
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(colour(r, 4), expected[r]) << r;
    EXPECT_EQ(colour(r, 3), QColor(Qt::blue)) << r;
  }
  // Closing the item window closes the catalogue table.
  w.close();
  EXPECT_FALSE(d.tblCItem.active());
}

TEST_F(MasterWindows, DefaultIniGridAsksBeforeDeleting) {
  auto& d = dm();
  // The count is taken with the table opened and closed here, so the window has to open it itself,
  // as checked further down.
  d.tblTmpIni.open();
  const int before = d.tblTmpIni.recordCount();
  d.tblTmpIni.close();
  TfmDefaultIni w(d);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  screenshot(&w, "DefaultIni");
  EXPECT_EQ(w.windowTitle(), "Default Ini Files");
  QStringList titles;
  for (int c = 0; c < w.dbgTmpIni->model()->columnCount(); ++c)
    titles << w.dbgTmpIni->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(titles, (QStringList{"Type", "Table", "Mail", "Pack", "UnPack"}));
  ASSERT_TRUE(d.tblTmpIni.active());
  ASSERT_GT(before, 0);  // setup ships default rows
  inst.prompt.answers = {data::Answer::No};
  // The first Delete gets No and removes nothing; the second gets Yes and removes one row.
  w.dbnTmpIni->click(ui::NavButton::Delete);
  EXPECT_EQ(d.tblTmpIni.recordCount(), before);
  inst.prompt.answers = {data::Answer::Yes};
  w.dbnTmpIni->click(ui::NavButton::Delete);
  EXPECT_EQ(d.tblTmpIni.recordCount(), before - 1);
  // Closing the window closes the table it opened.
  w.close();
  EXPECT_FALSE(d.tblTmpIni.active());
}

// The client, client item and ini file lists and the item list deleted a row
// on one click, where the other windows ask.
TEST_F(MasterWindows, ClientAndItemListsAskBeforeDeleting) {
  auto& d = dm();
  // The ini row for client A gives the ini list a row to delete.
  addRow(d.tblIni, {{"I_Code", "A"}, {"Type", "Sales"}});
  TfmClient& c = openClient();
  QTest::mouseClick(c.pdBrowse, Qt::LeftButton);
  ASSERT_TRUE(d.tblClient.locate("I_CODE", {"A"}));
  TfmItem item(d);
  // Each entry pairs a navigator with the table its Delete acts on and the page to show first; the
  // item window has no page and is shown instead.
  const std::vector<std::tuple<ui::DBNavigator*, store::Table*, QWidget*>> lists = {
      {c.dbnClieItem, c.dsClieItem2->table(), c.tsClieItem},
      {c.dbnIni, c.dsIni->table(), c.tsIniFile},
      {c.dbnClient, &d.tblClient, c.tsBasicInfor},
      {item.dbnItem, &d.tblCItem, nullptr}};
  // The client item and ini lists are tried while A is still current, before the client list
  // deletes a client row.
  for (auto [navigator, table, page] : lists) {
    if (page) c.pgClient->setCurrentWidget(page);
    if (!page) item.show();
    SCOPED_TRACE(navigator->objectName().toStdString());
    // Counted per list before its deletes, so each check stands for that list alone.
    const int before = table->recordCount();
    ASSERT_GT(before, 0);
    inst.prompt.shown.clear();
    inst.prompt.answers = {data::Answer::No};
    navigator->click(ui::NavButton::Delete);
    EXPECT_EQ(table->recordCount(), before);
    EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Delete record?"});
    inst.prompt.answers = {data::Answer::Yes};
    navigator->click(ui::NavButton::Delete);
    EXPECT_EQ(table->recordCount(), before - 1);
  }
}

// A telephone number typed in the client window and a cell typed in the item
// grid were dropped by Exit without a question.
TEST_F(MasterWindows, TypedInputIsSavedOrDiscardedAsAnsweredOnExit) {
  TfmClient& w = openClient();
  QTest::mouseClick(w.pdBrowse, Qt::LeftButton);
  // The telephone field sits on the Basic Infor page the Browse click opened.
  auto* tel = static_cast<QLineEdit*>(w.pnBasicInfor->control("I_Tel"));
  tel->setFocus();
  QTest::keyClicks(tel, "555-0101");
  inst.prompt.answers = {data::Answer::Yes};
  // Exit with typed, unposted text asks kSaveUnposted; Yes posts it and the window closes.
  w.pdExitClick();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{ui::kSaveUnposted});
  auto& d = dm();
  // Reopened because closing the client window closes the client table.
  d.tblClient.open();
  std::vector<std::string> tels;
  for (d.tblClient.first(); !d.tblClient.eof(); d.tblClient.next()) tels.push_back(d.tblClient.asString("I_TEL"));
  // Matches are counted over all rows rather than tied to one client's row.
  EXPECT_EQ(std::count(tels.begin(), tels.end(), "555-0101"), 1) << "one of the two clients";

  inst.prompt.shown.clear();
  d.tblCItem.open();
  TfmItem items(d);
  items.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&items));
  QModelIndex cell = items.dbgItem->model()->index(0, 1);
  items.dbgItem->setCurrentIndex(cell);
  items.dbgItem->edit(cell);
  auto* editor = qobject_cast<QLineEdit*>(items.dbgItem->indexWidget(cell));
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, "Pencil");
  // Cancel on the first Exit keeps the window open with the edit pending; No on the second
  // discards it and closes.
  inst.prompt.answers = {data::Answer::Cancel, data::Answer::No};
  items.pbExitClick();
  EXPECT_TRUE(items.isVisible());
  items.pbExitClick();
  EXPECT_FALSE(items.isVisible());
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>(2, ui::kSaveUnposted));
  // Reopened because the window closed it; P1's name still reads Pen, so the typed name was
  // dropped.
  d.tblCItem.open();
  EXPECT_EQ(d.tblCItem.lookup("I_ItemNo", {"P1"}, "I_ItemName").toString(), "Pen");
}

}  // namespace
