// The line and template commands of parcelink-cli, run as a user runs them.
#include <gtest/gtest.h>

#include "TradeFixture.h"
#include "support/Command.h"

namespace {

using tradetest::TradeFixture;
using testsupport::Outcome;

// Runs the built command-line program against a sales-mode data folder. The folder holds client
// C1, header 900 with I_TRANNO Q-1, client item A1 (list price 100, DiscRatio 0.9, qty 2, template
// Y), and catalogue item K1 with no price.
class LineCli : public ::testing::Test {
 protected:
  LineCli() : f(true, {.withPrograms = true}) {
    f.addClient({{"I_CODE", "C1"}});
    f.addDocument({{"I_NO", "900"}, {"I_CODE", "C1"}, {"CATEGORY", "1"}, {"I_TRANNO", "Q-1"}});
    tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "A1"}, {"I_ItemName", "Apple"},
                                           {"TaxType", "Excl"}, {"TaxRate", "0.05"}, {"I_Qty", "2"},
                                           {"ListPrice", "100"}, {"DiscRatio", "0.9"}, {"Template", "Y"}});
    tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "K1"}, {"I_ItemName", "Kiwi"}});
  }
  // Wraps the program path in single quotes so that a folder containing spaces stays one shell
  // word. withErrors is passed straight to runCommand.
  Outcome cli(const std::string& args, bool withErrors = false) {
    return testsupport::runCommand("'" + f.inst.folder() + "parcelink-cli' " + args, withErrors);
  }
  // Lines of sales-mode documents are kept in CQuosub.DAT.
  std::vector<tradetest::Values> lines() { return f.rows("CQuosub.DAT"); }
  TradeFixture f;
};

// A1 is priced from the client item: 100 x 0.9 = 90. Qty 2 gives 180, and Excl tax at 0.05 brings
// the total to 189. The program prints the new line's I_NUM and a newline.
TEST_F(LineCli, AddLineFillsAppendsRecalculatesAndPrintsTheLineNumber) {
  auto r = cli("add-line sales 900 --client-item A1");
  ASSERT_EQ(r.status, 0) << r.out;
  auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(r.out, l[0]["I_NUM"] + "\n");
  EXPECT_EQ(l[0]["I_PRICE"], "90");
  EXPECT_EQ(l[0]["I_TOTAMT"], "189");

  r = cli("add-line sales 900 --item K1 --qty 3 --price 4");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(lines().at(1)["I_AMT"], "12");

  // Exit codes: an unparsable quantity exits 1, names I_Qty and adds no line. Giving no item, or
  // both --item and --client-item, is a usage error and exits 2.
  EXPECT_EQ(cli("add-line sales 900 --item NOPE").out, "No item NOPE in the catalogue\n");
  auto bad = cli("add-line sales 900 --item K1 --qty many");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("I_Qty"), std::string::npos) << bad.out;
  EXPECT_EQ(lines().size(), 2u);
  EXPECT_EQ(cli("add-line sales 900").status, 2);
  EXPECT_EQ(cli("add-line sales 900 --item K1 --client-item A1").status, 2);
}

// --disc is applied to the client item's list price, not the line's current 5: 100 x 0.8 = 80. Qty
// 2 gives 160, with no tax added because the line is Exem.
TEST_F(LineCli, UpdateLineTakesARatioOfTheListPrice) {
  f.addLine({{"I_NUM", "L1"}, {"I_ITEMNO", "A1"}, {"I_QTY", "1"}, {"I_PRICE", "5"}, {"TAXTYPE", "Exem"}});
  auto r = cli("update-line sales 900 L1 --disc 0.8 --qty 2");
  ASSERT_EQ(r.status, 0) << r.out;
  auto l = lines().at(0);
  EXPECT_EQ(l["I_PRICE"], "80");
  EXPECT_EQ(l["I_TOTAMT"], "160");
  EXPECT_EQ(cli("update-line sales 900 NOLINE --qty 2").status, 1);
}

// With --all, new item N1 joins K1 in the catalogue and nothing is printed. --no-template on line
// L1 adds a client item with an empty I_Qty. An unknown --to target exits 2.
TEST_F(LineCli, SaveToTemplateWritesTheChosenTables) {
  f.addLine({{"I_NUM", "L1"}, {"I_ITEMNO", "N1"}, {"I_ITEMNAME", "New"}, {"I_QTY", "4"}});
  auto r = cli("save-to-template sales 900 --to citem --all");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(f.rows("Citem.DAT").size(), 2u);
  r = cli("save-to-template sales 900 --to clieitem --line L1 --no-template");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "Update Item Success\n");
  auto items = f.rows("clieitem.DAT");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]["I_Qty"], "");
  EXPECT_EQ(cli("save-to-template sales 900 --to everything").status, 2);
}

// copy-document prints the new number plus a newline. The copy takes I_REFNO from the source's
// I_TRANNO and copies its one line. Leaving out --category prints "Category Empty ", --line is a
// usage error (2), and a missing source 99 exits 1.
TEST_F(LineCli, CopyDocumentAndCopyFromTemplate) {
  auto r = cli("copy-from-template sales 900");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "1 line(s) added\n");
  r = cli("copy-document sales 900 --category Sales");
  ASSERT_EQ(r.status, 0) << r.out;
  std::string number = r.out.substr(0, r.out.size() - 1);
  auto headers = f.rows("CQuo.DAT");
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[1]["I_NO"], number);
  EXPECT_EQ(headers[1]["I_REFNO"], "Q-1");
  EXPECT_EQ(lines().size(), 2u);

  r = cli("copy-from-template sales " + number + " --get");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "1 line(s) refreshed\n");
  EXPECT_EQ(cli("copy-document sales 900").out, "Category Empty \n");
  EXPECT_EQ(cli("copy-from-template sales 900 --line 5").status, 2);
  EXPECT_EQ(cli("copy-document sales 99 --category Sales").status, 1);
}

}  // namespace
