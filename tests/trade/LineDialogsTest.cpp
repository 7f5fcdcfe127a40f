// The line dialogs of the trade document window, offscreen: "Add Detail",
// "Updat Detail", "SAVE to TPL", "Copy" and "COPY fm TPL", opened by their
// buttons and driven by clicks; checked on the files and the messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"
#include "gui/Screenshot.h"
#include "gui/Modal.h"
#include "support/Installed.h"
#include "trade/TfmCQuo.h"
#include "trade/TfmCopyTrans.h"
#include "trade/TfmCopypanel.h"
#include "trade/TfmEditorpanel.h"
#include "trade/TfmItemAppend.h"
#include "trade/TfmItemUpdate.h"
#include "trade/TfmUpdateItem.h"
#include "ui/GridModel.h"

namespace {

using testsupport::Installed;
using Row = std::map<std::string, std::string>;

using testsupport::screenshot;

// Fixture that seeds client C1, three template items of C1, one item of C2 and catalogue item K1,
// then opens a sales document window on its detail view. A subclass passes Options to get the
// built programs.
class LineDialogs : public ::testing::Test {
 protected:
  explicit LineDialogs(Installed::Options options = {}) : inst(options) {
    add(dm().tblClient, {{"I_CODE", "C1"}, {"I_NAME", "Acme"}, {"I_EMAIL", "me@example.test"},
                         {"U_EMAIL", "you@example.test"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}});
    // A1 carries list price 100, ratio 0.9 and discount price 90, the values that Add Detail and
    // Updat Detail are checked against.
    add(dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "A1"}, {"I_ItemName", "Apple"}, {"TaxType", "Excl"},
                           {"TaxRate", "0.05"}, {"I_Qty", "10"}, {"I_Price", "0"}, {"ListPrice", "100"},
                           {"DiscRatio", "0.9"}, {"DiscPrice", "90"}, {"Template", "Y"}, {"U_ItemNo", "P-A1"}});
    add(dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "B2"}, {"I_ItemName", "Banana"}, {"TaxType", "Exem"},
                           {"I_Qty", "2"}, {"I_Price", "3"}, {"Template", "y"}});
    add(dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "C3"}, {"I_ItemName", "Cherry"}, {"TaxType", "Exem"},
                           {"I_Qty", "1"}, {"I_Price", "7"}, {"Template", "Y"}});
    // C2's item must stay out of C1's lists: Add Detail expects exactly three rows, and Copy from
    // Template expects three lines.
    add(dm().tblClieItem, {{"I_Code", "C2"}, {"I_ItemNo", "Z9"}, {"Template", "Y"}});
    add(dm().tblCItem, {{"I_ItemNo", "K1"}, {"I_ItemName", "Kiwi"}});
  }
  data::TdmParceLink& dm() { return inst.dm(); }
  // Opens the table in case it is not active yet, then appends one row with every given field set
  // by name and posts it.
  static void add(store::Table& t, const Row& values) {
    t.open();
    t.append();
    for (const auto& [field, value] : values) t.setString(field, value);
    t.post();
  }
  // A sales document of C1, current when the window opens.
  void document(const std::string& no, const Row& more = {}) {
    dm().selectTradeFiles(true);
    Row values = {{"I_NO", no}, {"I_CODE", "C1"}, {"CATEGORY", "1"}, {"I_TRANNO", "Q-" + no}};
    // map::insert keeps existing keys, so `more` can add fields but never replace I_NO, I_CODE,
    // CATEGORY or I_TRANNO.
    values.insert(more.begin(), more.end());
    add(dm().tblTrans, values);
  }
  TfmCQuo& open() {
    dm().selectTradeFiles(true);
    window = std::make_unique<TfmCQuo>(dm(), libraries);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->pdBrowse->click();  // the detail view, where the line bar is
    // Messages shown while opening are dropped, so each test sees only those its clicks cause.
    inst.prompt.shown.clear();
    return *window;
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
  }
  // Reads a table file through a cursor of its own, independent of the data module's tables, and
  // turns every field of every row into a string keyed by field name.
  std::vector<Row> rows(const std::string& file) {
    store::Table t("reader");
    t.setDatabaseFolder(dm().DataDir);
    t.setTableName(file);
    t.open();
    std::vector<Row> out;
    for (t.first(); !t.eof(); t.next()) {
      Row r;
      for (int i = 0; i < t.fieldCount(); ++i) r[t.fieldDef(i).name] = t.asString(t.fieldDef(i).name);
      out.push_back(r);
    }
    return out;
  }
  std::vector<std::string> texts() const { return inst.prompt.texts(); }

  Installed inst;
  data::Libraries libraries;
  std::unique_ptr<TfmCQuo> window;
};

// The header has a client code but no I_NO; each of the four line buttons must answer with the
// code message alone and open no dialog.
TEST_F(LineDialogs, TheLineButtonsWantANumberedDocument) {
  dm().selectTradeFiles(true);
  add(dm().tblTrans, {{"I_CODE", "C1"}});
  TfmCQuo& w = open();
  for (QPushButton* b : {w.pdClieItemAdd, w.pdItemAdd, w.pdCOPYfmTPL, w.pdSAVEtoTPL}) {
    inst.prompt.shown.clear();
    b->click();  // a dialog left open would hang here
    EXPECT_EQ(texts(), std::vector<std::string>{"I_Code is Empty !\rPlease Enter I_Code First"}) << b->text().toStdString();
  }
}

// Button3 fills the fields from C1's first item and Button2 adds the line and clears the fields.
// Button4 then fills from catalogue item K1, which is added at 4 × 2.5.
TEST_F(LineDialogs, AddDetailFillsFromTheClientsItemsAndTheCatalogueAndExitRecalculates) {
  document("100");
  TfmCQuo& w = open();
  Row afterClientFill;
  int listed = -1;
  bool cleared = false;
  testsupport::onModal<TfmItemAppend>([&](TfmItemAppend* d) {
    EXPECT_EQ(d->windowTitle(), "Item Append");
    listed = d->dblcClieItemAdd->listModel()->rowCount();
    d->dblcClieItemAdd->pickRow(0);
    d->Button3->click();
    afterClientFill = {{"price", d->dfI_Price->text().toStdString()},
                       {"discPrice", d->dfDiscPrice->text().toStdString()},
                       {"disc", d->dfDisc->text().toStdString()},
                       {"qty", d->dfI_Qty->text().toStdString()}};
    screenshot(d, "item-append");
    d->Button2->click();
    cleared = d->dfI_ItemNo->text().isEmpty() && d->dfI_Price->text() == "0";
    d->dblcItemAdd->setEditText("K1");
    d->Button4->click();
    d->dfI_Qty->setText("4");
    d->dfI_Price->setText("2.5");
    d->Button2->click();
    d->pdExit->click();
  });
  w.pdClieItemAdd->click();
  EXPECT_EQ(listed, 3);  // C1's items only
  // A1's discount price 90 becomes the price, and its ratio 0.9 is shown with two decimals.
  EXPECT_EQ(afterClientFill, (Row{{"price", "90"}, {"discPrice", "90"}, {"disc", "0.90"}, {"qty", "10"}}));
  EXPECT_TRUE(cleared);
  EXPECT_TRUE(inst.prompt.shown.empty()) << texts().front();
  auto lines = rows("CQuosub.DAT");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["I_ITEMNO"], "A1");
  EXPECT_EQ(lines[0]["U_ITEMNO"], "P-A1");
  // 10 × 90 = 900, plus 5 % exclusive tax of 45, gives 945.
  EXPECT_EQ(lines[0]["I_TOTAMT"], "945");
  EXPECT_EQ(lines[1]["I_ITEMNAME"], "Kiwi");
  EXPECT_EQ(lines[1]["TAXTYPE"], "");  // the header has none
  // 4 × 2.5 = 10, with no tax added.
  EXPECT_EQ(lines[1]["I_AMT"], "10");
  // The header sums both lines: 945 + 10 = 955.
  EXPECT_EQ(rows("CQuo.DAT").at(0)["I_TOTAMT"], "955");
  EXPECT_EQ(w.dbgI_Quosub->model()->rowCount(), 2);
}

// A quantity of "ten" is refused with a message naming I_Qty; Cancel then resets the field to 0,
// and nothing is written.
TEST_F(LineDialogs, AddDetailRefusesABadNumberAndKeepsWhatWasTyped) {
  document("100");
  TfmCQuo& w = open();
  QString kept;
  testsupport::onModal<TfmItemAppend>([&](TfmItemAppend* d) {
    d->dfI_Qty->setText("ten");
    d->Button2->click();
    kept = d->dfI_Qty->text();
    d->pbCancel->click();
    EXPECT_EQ(d->dfI_Qty->text(), "0");
    d->pdExit->click();
  });
  w.pdClieItemAdd->click();
  EXPECT_EQ(kept, "ten");
  ASSERT_FALSE(texts().empty());
  EXPECT_NE(texts().front().find("I_Qty"), std::string::npos) << texts().front();
  EXPECT_TRUE(rows("CQuosub.DAT").empty());
  // Neither the line file nor GetI_Num.DAT receives a row from the refused add.
  EXPECT_TRUE(rows("GetI_Num.DAT").empty());
}

// The line A1 at 2 × 45 shows the ratio 45 / 100 = 0.45 against A1's list price. Button1 leaves
// without storing the typed quantity 3.
TEST_F(LineDialogs, UpdatDetailShowsTheRatioAndConfirmRecalculatesWhileExitKeepsTheLine) {
  document("100");
  add(dm().tblTransSub, {{"I_NUM", "1"}, {"I_NO", "100"}, {"I_ITEMNO", "A1"}, {"TAXTYPE", "Excl"},
                         {"TAXRATE", "0.05"}, {"I_QTY", "2"}, {"I_PRICE", "45"}});
  TfmCQuo& w = open();
  QString disc, list;
  testsupport::onModal<TfmItemUpdate>([&](TfmItemUpdate* d) {
    EXPECT_EQ(d->windowTitle(), "Item Update");
    disc = d->dfDisc->text();
    list = d->dfListPrice->text();
    screenshot(d, "item-update");
    d->dfI_Qty->setText("3");
    d->Button1->click();
  });
  w.pdItemAdd->click();
  EXPECT_EQ(disc, "0.45");
  EXPECT_EQ(list, "100");
  EXPECT_EQ(rows("CQuosub.DAT").at(0)["I_QTY"], "2");

  testsupport::onModal<TfmItemUpdate>([&](TfmItemUpdate* d) {
    d->dfI_Price->setText("0");
    d->dfDisc->setText("0.8");
    // With the price cleared to 0, the ratio sets it: 0.8 × 100 = 80. The line then totals 2 × 80
    // = 160, plus 5 % tax, giving 168.
    d->Button2->click();
  });
  w.pdItemAdd->click();
  EXPECT_TRUE(inst.prompt.shown.empty()) << texts().front();
  auto line = rows("CQuosub.DAT").at(0);
  EXPECT_EQ(line["I_PRICE"], "80");
  EXPECT_EQ(line["I_TOTAMT"], "168");
  // The header's total follows, since this is its only line.
  EXPECT_EQ(rows("CQuo.DAT").at(0)["I_TOTAMT"], "168");
}

// Records the starting indexes of the three radio groups, then confirms with them unchanged.
TEST_F(LineDialogs, SaveToTplStartsOnBothOneItemTrueAndSaysSuccess) {
  document("100");
  add(dm().tblTransSub, {{"I_NUM", "1"}, {"I_NO", "100"}, {"I_ITEMNO", "N1"}, {"I_ITEMNAME", "Nut"},
                         {"I_QTY", "6"}, {"I_PRICE", "1.5"}});
  TfmCQuo& w = open();
  std::vector<int> initial;
  testsupport::onModal<TfmUpdateItem>([&](TfmUpdateItem* d) {
    EXPECT_EQ(d->windowTitle(), "Save To Template");
    initial = {d->rgUpdateItem->itemIndex(), d->rgUpdateClieItem->itemIndex(), d->rgSaveTPL->itemIndex()};
    screenshot(d, "save-to-template");
    d->pbConfirm->click();
  });
  w.pdSAVEtoTPL->click();
  EXPECT_EQ(initial, (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(texts(), std::vector<std::string>{"Update Item Success"});
  // The defaults write N1 to both the catalogue and C1's items, keeping its quantity 6 and marking
  // it as a template.
  EXPECT_EQ(rows("Citem.DAT").back()["I_ItemName"], "Nut");
  auto item = rows("clieitem.DAT").back();
  EXPECT_EQ(item["I_ItemNo"], "N1");
  EXPECT_EQ(item["I_Qty"], "6");
  EXPECT_EQ(item["Template"], "Y");
}

// The window opens at the last header, 200, whose U_NO marks it as received. The test then moves
// to 100 and confirms a copy there.
TEST_F(LineDialogs, CopyFromTemplateOpensOnCopyForOwnAndGetForReceivedDocuments) {
  document("100");
  document("200", {{"U_NO", "P-5"}});
  TfmCQuo& w = open();
  std::vector<int> chosen;
  auto look = [&](TfmCopyTrans* d) {
    chosen.push_back(d->rgCopyTrans->itemIndex());
    chosen.push_back(d->rgItemInfor->itemIndex());
    d->pdExit->click();
  };
  testsupport::onModal<TfmCopyTrans>(look);
  w.pdCOPYfmTPL->click();
  dm().tblTrans.first();
  testsupport::onModal<TfmCopyTrans>([&](TfmCopyTrans* d) {
    chosen.push_back(d->rgCopyTrans->itemIndex());
    screenshot(d, "copy-from-template");
    d->pdConfirm->click();
  });
  w.pdCOPYfmTPL->click();
  // Both groups start at index 1 for header 200; the copy group starts at 0 for header 100.
  EXPECT_EQ(chosen, (std::vector<int>{1, 1, 0}));
  auto lines = rows("CQuosub.DAT");
  // C1's three template items are copied in order: A1, B2 (flag "y") and C3. C2's Z9 is not
  // copied.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["I_ITEMNO"], "A1");
  EXPECT_EQ(lines[2]["I_ITEMNO"], "C3");
  EXPECT_EQ(w.dbgI_Quosub->model()->rowCount(), 3);
}

// The whole way: a quotation from the client's template, made a sale with
// "Copy", sent.
class QuoteToSale : public LineDialogs {
 protected:
  // The first Options field, withPrograms, is set so the built libraries are copied in for
  // sending.
  QuoteToSale() : LineDialogs(Installed::Options{true}) {}
};

TEST_F(QuoteToSale, AppendFillFromTemplateCopyToSaleAndSend) {
  libraries.bind(inst.folder(), inst.prompt);
  // Without a built engine library sending cannot run, so the test is skipped.
  if (!libraries.engineBound()) GTEST_SKIP() << "engine library not built: " << libraries.engineLoadError();
  TfmCQuo& w = open();
  testsupport::onModal<TfmEditorpanel>([&](TfmEditorpanel* d) {
    d->cbI_Code->setEditText("C1");
    d->cbCategory->setCurrentText("Quote");
    d->pdOk->click();
  });
  // Append makes a quotation for C1 and leaves it current, so its number is read from the header
  // table.
  w.pdNew->click();
  const std::string quote = dm().tblTrans.asString("I_NO");
  testsupport::onModal<TfmCopyTrans>([](TfmCopyTrans* d) { d->pdConfirm->click(); });
  w.pdCOPYfmTPL->click();
  // ReCal Amt totals the copied lines into the header before the copy is made.
  w.pdReCalAmt->click();
  std::string sale;
  QStringList offered;
  testsupport::onModal<TfmCopypanel>([&](TfmCopypanel* d) {
    EXPECT_EQ(d->windowTitle(), "Copy");
    for (int i = 0; i < d->cbCategory->count(); ++i) offered << d->cbCategory->itemText(i);
    screenshot(d, "copy");
    d->cbCategory->setCurrentText("Sales");
    d->pdOk->click();
    // The new number is read from the dialog after OK.
    sale = d->newNumber();
  });
  w.pdCopy->click();
  EXPECT_EQ(offered, QStringList({"Quote", "Sales", "SaRet"}));
  ASSERT_FALSE(sale.empty());
  EXPECT_EQ(dm().tblTrans.asString("I_NO"), sale);
  // Sales is the second category and is stored as the digit 2; the sale carries the three copied
  // lines.
  EXPECT_EQ(dm().tblTrans.asString("CATEGORY"), "2");
  EXPECT_EQ(dm().tblTransSub.recordCount(), 3);
  w.pdReCalAmt->click();
  w.pdSendmail->click();
  EXPECT_EQ(texts().back(), "I_No = " + sale + " is Ready for Sending in OutBox");
  auto out = rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["I_No"], sale);
  EXPECT_EQ(out[0]["CateName"], "Sales");
  double quoteTotal = 0, saleTotal = 0;
  // Each header's total goes to quoteTotal, or, for the only other header (the sale), to
  // saleTotal.
  for (auto& h : rows("CQuo.DAT")) (h["I_NO"] == quote ? quoteTotal : saleTotal) = std::stod(h["I_TOTAMT"]);
  // The template takes each item's own price; A1 has none (0).
  EXPECT_EQ(quoteTotal, 2 * 3 + 1 * 7);
  // The sale copies the same lines, so it also totals 2 × 3 + 1 × 7 = 13.
  EXPECT_EQ(saleTotal, quoteTotal);
}

}  // namespace
