// "Add Detail" and "Updat Detail" without windows: the fills with their price
// and ratio rules, the appended line, and the line written back.
#include <gtest/gtest.h>

#include "TradeFixture.h"
#include "trade/ItemAppend.h"
#include "trade/ItemUpdate.h"
#include "trade/TradeOperations.h"

namespace {

using tradetest::TradeFixture;
using tradetest::Values;

// Every test works on client C1 and document 100, whose header has Excl tax at 0.05; lines are
// read back from the sales file CQuosub.DAT.
class DocumentLines : public ::testing::Test {
 protected:
  DocumentLines() {
    f.addClient({{"I_CODE", "C1"}, {"I_NAME", "Client One"}});
    f.addDocument({{"I_NO", "100"}, {"I_CODE", "C1"}, {"CATEGORY", "1"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}});
  }
  // Every client item belongs to C1, the document's client.
  void clientItem(const Values& v) {
    Values row = {{"I_Code", "C1"}};
    row.insert(v.begin(), v.end());
    tradetest::addRow(f.dm().tblClieItem, row);
  }
  void catalogue(const char* no, const char* name) {
    // The barcode is "B" plus the item number, so K1 gets BK1.
    tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", no}, {"I_ItemName", name}, {"I_Barcode", std::string("B") + no}});
  }
  std::vector<Values> lines() { return f.rows("CQuosub.DAT"); }
  // GetI_Num.DAT holds one row per line number drawn.
  size_t numbersDrawn() { return f.rows("GetI_Num.DAT").size(); }

  TradeFixture f;
};

// ---- Fills ------------------------------------------------------------------------------

struct ClientFillCase {
  const char* name;
  const char* price;
  const char* list;
  const char* ratio;
  const char* shownPrice;
  const char* discPrice;
  const char* disc;
};

class ClientItemFill : public DocumentLines, public ::testing::WithParamInterface<ClientFillCase> {};

TEST_P(ClientItemFill, PricesFromTheAgreedTerms) {
  const auto& c = GetParam();
  clientItem({{"I_ItemNo", "A1"}, {"I_ItemName", "Apple"}, {"TaxType", "Incl"}, {"TaxRate", "0.05"},
              {"I_Qty", "3"}, {"I_Price", c.price}, {"ListPrice", c.list}, {"DiscRatio", c.ratio}});
  trade::openDocumentClientItems(f.dm());
  auto e = trade::clearedItemEdits();
  ASSERT_TRUE(trade::fillFromClientItem(f.dm(), e, "A1"));
  EXPECT_EQ(e.itemName, "Apple");
  EXPECT_EQ(e.taxType, "Incl");
  EXPECT_EQ(e.taxRate, "0.05");
  EXPECT_EQ(e.qty, "3");
  EXPECT_EQ(e.price, c.shownPrice);
  EXPECT_EQ(e.discPrice, c.discPrice);
  EXPECT_EQ(e.disc, c.disc);
  EXPECT_TRUE(f.prompt().shown.empty());
}

// Traced: a 0 price with list 100 and ratio 0.9 takes 100×0.9 = 90; with list 0 the own price 5
// stays, discount price 0 and ratio 0.00; an own price 45 against list 50 gives 45/50 = 0.90;
// price 1 against list 3 gives 1/3 rounded to 0.33, while the discount price is 3×1 = 3.
INSTANTIATE_TEST_SUITE_P(
    Ratios, ClientItemFill,
    ::testing::Values(ClientFillCase{"NoPriceTakesTheDiscount", "0", "100", "0.9", "90", "90", "0.90"},
                      ClientFillCase{"NoListPrice", "5", "0", "0.9", "5", "0", "0.00"},
                      ClientFillCase{"OwnPrice", "45", "50", "0.9", "45", "45", "0.90"},
                      ClientFillCase{"RatioRoundsToTwoPlaces", "1", "3", "1", "1", "3", "0.33"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DocumentLines, AFillThatFindsNothingChangesNothingAndSaysNothing) {
  clientItem({{"I_ItemNo", "A1"}});
  trade::openDocumentClientItems(f.dm());
  auto e = trade::clearedItemEdits();
  e.itemName = "typed";
  auto before = e.itemName;
  // An unknown item makes both fills return false without touching the typed name or showing a
  // message.
  EXPECT_FALSE(trade::fillFromClientItem(f.dm(), e, "ZZ"));
  EXPECT_FALSE(trade::fillFromCatalogue(f.dm(), e, "ZZ"));
  EXPECT_EQ(e.itemName, before);
  EXPECT_TRUE(f.prompt().shown.empty());
}

TEST_F(DocumentLines, CatalogueFillTakesTaxFromTheHeaderAndKeepsEarlierPricesWithoutAClientItem) {
  catalogue("K1", "Kiwi");
  catalogue("A1", "Apple");
  clientItem({{"I_ItemNo", "A1"}, {"TaxType", "Incl"}, {"TaxRate", "0.1"}, {"ListPrice", "80"},
              {"DiscRatio", "0.75"}, {"DiscPrice", "60"}, {"I_Qty", "2"}});
  trade::openDocumentClientItems(f.dm());

  // Right after opening: no client item for K1, so no prices.
  auto e = trade::clearedItemEdits();
  // K1 has no client item, so its tax comes from the header (Excl, 0.05) and price and ratio stay
  // 0.
  ASSERT_TRUE(trade::fillFromCatalogue(f.dm(), e, "K1"));
  EXPECT_EQ(e.itemName, "Kiwi");
  EXPECT_EQ(e.barcode, "BK1");
  EXPECT_EQ(e.taxType, "Excl");
  EXPECT_EQ(e.taxRate, "0.05");
  EXPECT_EQ(e.price, "0");
  EXPECT_EQ(e.disc, "0");

  // From the client item of A1, then K1: A1's terms stay, the price follows them.
  e = trade::clearedItemEdits();
  ASSERT_TRUE(trade::fillFromCatalogue(f.dm(), e, "A1"));
  EXPECT_EQ(e.taxType, "Incl");
  // With a client item the price is its DiscPrice 60 and the ratio its DiscRatio 0.75.
  EXPECT_EQ(e.price, "60");
  EXPECT_EQ(e.disc, "0.75");
  EXPECT_EQ(e.qty, "0");  // the catalogue fill leaves the quantity alone
  // Filling K1 over A1's edits replaces name and barcode but keeps A1's list price, discount
  // price, tax and price.
  ASSERT_TRUE(trade::fillFromCatalogue(f.dm(), e, "K1"));
  EXPECT_EQ(e.itemName, "Kiwi");
  EXPECT_EQ(e.listPrice, "80");
  EXPECT_EQ(e.discPrice, "60");
  EXPECT_EQ(e.taxType, "Incl");
  EXPECT_EQ(e.price, "60");
}

// ---- Appending ----------------------------------------------------------------------------

TEST_F(DocumentLines, TheAppendedLineIsPostedAtOnceWithTheClientItemsPartnerNames) {
  clientItem({{"I_ItemNo", "A1"}, {"I_ItemName", "Apple"}, {"I_Barcode", "111"}, {"TaxType", "Excl"},
              {"TaxRate", "0.05"}, {"StdUnit", "PCS"}, {"I_Qty", "10"}, {"I_Price", "2.5"}, {"U_Code", "PC"},
              {"U_ItemNo", "P-A1"}, {"U_ItemName", "Their apple"}, {"U_Barcode", "999"}});
  clientItem({{"I_ItemNo", "B1"}, {"U_ItemNo", "P-B1"}});
  trade::openDocumentClientItems(f.dm());
  auto e = trade::clearedItemEdits();
  ASSERT_TRUE(trade::fillFromClientItem(f.dm(), e, "A1"));
  // The returned number is the line's I_NUM.
  auto number = trade::appendItemLine(f.dm(), e);
  ASSERT_TRUE(number);

  // Read from the file by another cursor: nothing is pending.
  auto rows = lines();
  ASSERT_EQ(rows.size(), 1u);
  auto& l = rows[0];
  EXPECT_EQ(l["I_NUM"], *number);
  EXPECT_EQ(l["I_NO"], "100");
  EXPECT_EQ(l["I_CODE"], "C1");
  EXPECT_EQ(l["I_ITEMNAME"], "Apple");
  EXPECT_EQ(l["I_BARCODE"], "111");
  EXPECT_EQ(l["STDUNIT"], "PCS");
  EXPECT_EQ(l["I_QTY"], "10");
  EXPECT_EQ(l["I_PRICE"], "2.5");
  EXPECT_EQ(l["U_CODE"], "PC");
  EXPECT_EQ(l["U_ITEMNO"], "P-A1");
  EXPECT_EQ(l["U_ITEMNAME"], "Their apple");
  EXPECT_EQ(l["U_BARCODE"], "999");
  // The document has no U_NO here, so the line gets no partner line number; the next test gives it
  // one.
  EXPECT_EQ(l["U_NUM"], "");
  // One append draws exactly one line number.
  EXPECT_EQ(numbersDrawn(), 1u);

  // A catalogue item the client has no item for gets no partner names, even
  // though the query still stands on A1.
  catalogue("K1", "Kiwi");
  e = trade::clearedItemEdits();
  ASSERT_TRUE(trade::fillFromCatalogue(f.dm(), e, "K1"));
  ASSERT_TRUE(trade::appendItemLine(f.dm(), e));
  EXPECT_EQ(lines().at(1)["U_ITEMNO"], "");
}

// The header gets partner number P77 and code THEM, and ReplyAdd is set to R.
TEST_F(DocumentLines, ADocumentWithAPartnerNumberGivesTheLineReplyAddAndItsNumber) {
  f.dm().tblTrans.edit();
  f.dm().tblTrans.setString("U_NO", "P77");
  f.dm().tblTrans.setString("U_CODE", "THEM");
  f.dm().tblTrans.post();
  f.dm().systemValues = data::SystemValues({{"ReplyAdd", std::string("R")}});
  // Fourteen numbers are drawn first, so the append takes 15 and the partner line number is R15.
  for (int i = 0; i < 14; ++i) f.dm().nextLineNumber();
  auto number = trade::appendItemLine(f.dm(), trade::clearedItemEdits());
  ASSERT_EQ(number, "15");
  auto l = lines().at(0);
  EXPECT_EQ(l["U_NUM"], "R15");
  EXPECT_EQ(l["U_CODE"], "THEM");
  EXPECT_EQ(l["U_NO"], "P77");
}

TEST_F(DocumentLines, ABadValueIsNamedAndNothingIsDrawnOrWritten) {
  struct Case {
    // A pointer to member lets each case break one field of otherwise cleared edits.
    std::string trade::ItemEdits::*edit;
    std::string text;
    const char* named;
  };
  const Case cases[] = {{&trade::ItemEdits::taxRate, "abc", "TaxRate"},
                        {&trade::ItemEdits::qty, "", "I_Qty"},
                        {&trade::ItemEdits::price, "1,5", "I_Price"},
                        {&trade::ItemEdits::taxType, "Vat", "TaxType \"Vat\""},
                        {&trade::ItemEdits::itemNo, std::string(21, 'X'), "I_ITEMNO"}};
  const std::string before = f.dump("GetI_Num.DAT") + f.dump("CQuosub.DAT");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    f.prompt().shown.clear();
    auto e = trade::clearedItemEdits();
    e.*c.edit = c.text;
    std::string message;
    // A bad value may surface as a prompt or as a store::Error; either way its message must name
    // the field.
    try {
      EXPECT_FALSE(trade::appendItemLine(f.dm(), e));
      ASSERT_EQ(f.prompt().shown.size(), 1u);
      message = f.prompt().shown[0].text;
    } catch (const store::Error& err) {
      message = err.what();
    }
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    // The number file and lines file are unchanged in every case, so no number is drawn for a
    // refused line.
    EXPECT_EQ(f.dump("GetI_Num.DAT") + f.dump("CQuosub.DAT"), before);
  }
}

TEST_F(DocumentLines, AnEmptyPriceIsZeroAndTwoAppendsThenRecalculationGiveAmounts) {
  auto e = trade::clearedItemEdits();
  e.itemNo = "A";
  e.taxType = "Excl";
  e.taxRate = "0.05";
  e.qty = "10";
  e.price = "2.5";
  ASSERT_TRUE(trade::appendItemLine(f.dm(), e));
  e.itemNo = "B";
  e.price = "";
  ASSERT_TRUE(trade::appendItemLine(f.dm(), e));
  // Line A: 10×2.5 = 25, plus 5% tax = 26.25; line B's empty price is stored as 0, so the header
  // total is also 26.25.
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  auto rows = lines();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["I_TOTAMT"], "26.25");
  EXPECT_EQ(rows[1]["I_PRICE"], "0");
  EXPECT_EQ(f.rows("CQuo.DAT").at(0)["I_TOTAMT"], "26.25");
}

// ---- Updating -----------------------------------------------------------------------------

class LineUpdate : public DocumentLines {
 protected:
  // Every line here is I_NUM 1 with quantity 2, Excl 5% tax and the partner item number THEIRS.
  void line(const char* item, const char* price) {
    f.addLine({{"I_NUM", "1"}, {"I_ITEMNO", item}, {"I_ITEMNAME", "Old"}, {"TAXTYPE", "Excl"},
               {"TAXRATE", "0.05"}, {"I_QTY", "2"}, {"I_PRICE", price}, {"U_ITEMNO", "THEIRS"}});
  }
};

TEST_F(LineUpdate, ShowsTheRatioOfThePriceToTheClientsListPrice) {
  struct Case {
    const char* price;
    const char* list;
    const char* discPrice;
    const char* disc;
  };
  // Price 45 against list 50 shows 0.90; a zero price, or a zero discount price, shows 0.00. The
  // client's DiscRatio 0.9 is shown in every case.
  for (const Case& c : {Case{"45", "50", "45", "0.90"}, Case{"0", "50", "45", "0.00"},
                        Case{"45", "50", "0", "0.00"}}) {
    SCOPED_TRACE(std::string(c.price) + "/" + c.discPrice);
    // A fresh fixture per case, so each case reads its own single line and client item.
    TradeFixture g;
    g.addDocument({{"I_NO", "1"}, {"I_CODE", "C1"}});
    g.addLine({{"I_ITEMNO", "A1"}, {"I_PRICE", c.price}});
    tradetest::addRow(g.dm().tblClieItem, {{"I_Code", "C1"}, {"I_ItemNo", "A1"}, {"ListPrice", c.list},
                                           {"DiscRatio", "0.9"}, {"DiscPrice", c.discPrice}});
    auto e = trade::lineEdits(g.dm());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->price, c.price);
    EXPECT_EQ(e->listPrice, c.list);
    EXPECT_EQ(e->discRatio, "0.9");
    EXPECT_EQ(e->disc, c.disc);
  }
}

TEST_F(LineUpdate, ConfirmWritesTheLineAndRecalculates) {
  line("A1", "45");
  clientItem({{"I_ItemNo", "A1"}, {"ListPrice", "50"}, {"DiscRatio", "0.9"}, {"DiscPrice", "45"}});
  auto e = trade::lineEdits(f.dm());
  ASSERT_TRUE(e);
  e->itemName = "New name";
  e->qty = "4";
  ASSERT_TRUE(trade::confirmLineEdits(f.dm(), *e));
  auto l = lines().at(0);
  EXPECT_EQ(l["I_ITEMNAME"], "New name");
  EXPECT_EQ(l["I_PRICE"], "45");
  // The new quantity 4 at the kept price 45 gives 180; with 5% on top the header total is 189.
  EXPECT_EQ(l["I_AMT"], "180");
  EXPECT_EQ(l["U_ITEMNO"], "THEIRS");  // the partner's side is not the dialog's
  EXPECT_EQ(f.rows("CQuo.DAT").at(0)["I_TOTAMT"], "189");
}

TEST_F(LineUpdate, OnlyThePriceTextZeroTakesTheRatioOfTheListPrice) {
  line("A1", "0");
  clientItem({{"I_ItemNo", "A1"}, {"ListPrice", "50"}, {"DiscRatio", "0.9"}, {"DiscPrice", "45"}});
  auto e = *trade::lineEdits(f.dm());
  e.disc = "0.8";
  ASSERT_TRUE(trade::confirmLineEdits(f.dm(), e));
  // The price text "0" takes the list price 50 times the typed ratio 0.8, giving 40.
  EXPECT_EQ(lines().at(0)["I_PRICE"], "40");

  e = *trade::lineEdits(f.dm());
  e.price = "0.0";
  e.disc = "0.8";
  ASSERT_TRUE(trade::confirmLineEdits(f.dm(), e));
  // "0.0" is zero but not the text "0", so it is stored as 0 and the ratio is not applied.
  EXPECT_EQ(lines().at(0)["I_PRICE"], "0");
}

TEST_F(LineUpdate, ABadValueIsNamedAndTheLineStaysAsItWas) {
  line("NOCLIENTITEM", "0");
  auto shown = *trade::lineEdits(f.dm());
  // Without a client item the list price and ratio are shown empty.
  EXPECT_EQ(shown.listPrice, "");
  EXPECT_EQ(shown.disc, "");
  const std::string before = f.dump("CQuosub.DAT") + f.dump("CQuo.DAT");
  struct Case {
    std::string trade::ItemEdits::*edit;
    const char* text;
    const char* named;
  };
  // A price of "0" needs a list price to apply the ratio to; with no client item the refusal names
  // Disc%.
  for (const Case& c : {Case{&trade::ItemEdits::price, "0", "Disc%"}, Case{&trade::ItemEdits::qty, "two", "I_Qty"},
                        Case{&trade::ItemEdits::taxRate, "", "TaxRate"},
                        Case{&trade::ItemEdits::price, "9x", "I_Price"},
                        Case{&trade::ItemEdits::taxType, "GST", "TaxType \"GST\""}}) {
    SCOPED_TRACE(c.named);
    f.prompt().shown.clear();
    auto e = shown;
    // Each case starts from the shown edits with the valid price 7, then its own field overrides
    // that.
    e.price = "7";
    e.*c.edit = c.text;
    EXPECT_FALSE(trade::confirmLineEdits(f.dm(), e));
    ASSERT_EQ(f.prompt().shown.size(), 1u);
    EXPECT_NE(f.prompt().shown[0].text.find(c.named), std::string::npos) << f.prompt().shown[0].text;
    EXPECT_EQ(f.dump("CQuosub.DAT") + f.dump("CQuo.DAT"), before);
    // After a refusal the lines cursor is back in Browse, not left in an edit.
    EXPECT_EQ(f.dm().tblTransSub.state(), store::State::Browse);
  }
  // With a price of its own the line needs no client item.
  auto e = shown;
  e.price = "7";
  EXPECT_TRUE(trade::confirmLineEdits(f.dm(), e));
}

TEST_F(LineUpdate, ADocumentWithoutLinesIsRefused) {
  EXPECT_FALSE(trade::lineEdits(f.dm()));
  EXPECT_FALSE(trade::confirmLineEdits(f.dm(), trade::ItemEdits{}));
  // Across both calls exactly one message is shown: kNoLine. No line is written.
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{trade::kNoLine});
  EXPECT_TRUE(lines().empty());
}

}  // namespace
