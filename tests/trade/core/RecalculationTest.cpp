// "ReCal Amt" and "Get U Pr/Qty" on real document files.
#include <gtest/gtest.h>

#include "TradeFixture.h"
#include "trade/TradeOperations.h"

namespace {

using tradetest::TradeFixture;
using tradetest::Values;

// The four stored line amounts, in the order I_AMT, I_SALAMT, I_TAXAMT, I_TOTAMT.
struct Figures {
  double amt, sal, tax, tot;
};

// Reads whichever line record the table's cursor is on.
Figures lineFigures(store::Table& sub) {
  return {sub.asFloat("I_AMT"), sub.asFloat("I_SALAMT"), sub.asFloat("I_TAXAMT"), sub.asFloat("I_TOTAMT")};
}

// ---- Amounts by tax type ----------------------------------------------------------

struct AmountCase {
  const char* name;
  const char* taxType;
  double rate, qty, price;
  Figures expected;
};

class LineAmounts : public ::testing::TestWithParam<AmountCase> {};

// Every case runs in both sales and purchase mode. The header's I_SALAMT starts at 99, so a header
// that was not rewritten would show.
TEST_P(LineAmounts, AreStoredUnroundedOnLineAndHeader) {
  const auto& c = GetParam();
  for (bool sales : {true, false}) {
    TradeFixture f(sales);
    f.addDocument({{"I_NO", "1"}, {"I_CODE", "C1"}, {"I_SALAMT", "99"}});
    f.addLine({{"I_ITEMNO", "X"}, {"TAXTYPE", c.taxType}, {"TAXRATE", store::formatDouble(c.rate)},
               {"I_QTY", store::formatDouble(c.qty)}, {"I_PRICE", store::formatDouble(c.price)}});
    // On failure, prints the first prompt text to explain why.
    ASSERT_TRUE(trade::recalculateAmounts(f.dm())) << f.prompt().texts().front();
    EXPECT_TRUE(f.prompt().texts().empty());
    auto& sub = f.dm().tblTransSub;
    // Rereads the line, so the figures compared are the stored ones.
    sub.refresh();
    Figures got = lineFigures(sub);
    // Exact comparisons: the stored value is the computed double itself.
    EXPECT_EQ(got.amt, c.expected.amt);
    EXPECT_EQ(got.sal, c.expected.sal);
    EXPECT_EQ(got.tax, c.expected.tax);
    EXPECT_EQ(got.tot, c.expected.tot);
    auto& h = f.dm().tblTrans;
    EXPECT_EQ(h.asFloat("I_SALAMT"), c.expected.sal);
    EXPECT_EQ(h.asFloat("I_TAXAMT"), c.expected.tax);
    EXPECT_EQ(h.asFloat("I_TOTAMT"), c.expected.tot);
  }
}

// Excl: 10 x 2.5 = 25, tax 25 x 0.05 = 1.25, total 26.25. Incl treats the price as tax-inclusive:
// 105 / 1.05 = 100, tax 5. Exem and an empty type add no tax at any rate. Negative quantities give
// negative figures throughout.
INSTANTIATE_TEST_SUITE_P(
    ByTaxType, LineAmounts,
    ::testing::Values(AmountCase{"Excl", "Excl", 0.05, 10, 2.5, {25, 25, 1.25, 26.25}},
                      AmountCase{"Incl", "Incl", 0.05, 1, 105, {105, 100, 5, 105}},
                      AmountCase{"ExemIgnoresRate", "Exem", 0.05, 4, 3, {12, 12, 0, 12}},
                      AmountCase{"EmptyIsExem", "", 0.05, 4, 3, {12, 12, 0, 12}},
                      // One third before tax: kept as the nearest double, not 0.33.
                      AmountCase{"InclOneThird", "Incl", 2, 1, 1, {1, 1.0 / 3, 1 - 1.0 / 3, 1}},
                      // 3 x 0.1 is 0.30000000000000004 in doubles; nothing rounds it away.
                      AmountCase{"ExclAwkward", "Excl", 0.05, 3, 0.1, {0.30000000000000004, 0.30000000000000004,
                                                                       0.30000000000000004 * 0.05,
                                                                       (0.05 + 1) * 0.30000000000000004}},
                      AmountCase{"ExclReturn", "Excl", 0.1, -2, 10, {-20, -20, -2, -22}},
                      AmountCase{"ZeroQuantity", "Excl", 0.05, 0, 9.99, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Pack and stock quantities ---------------------------------------------------------

struct RatioCase {
  const char* name;
  double qty;
  std::vector<Values> clientItems;  // rows of clieitem.DAT, in order
  double packQty, stkQty;
};

class PackAndStock : public ::testing::TestWithParam<RatioCase> {};

// The ratios come from the clieitem row whose I_Code is the header's client and whose I_ItemNo is
// the line's item. Both must match exactly.
TEST_P(PackAndStock, FollowTheClientsItem) {
  const auto& c = GetParam();
  TradeFixture f;
  for (const auto& row : c.clientItems) tradetest::addRow(f.dm().tblClieItem, row);
  f.addDocument({{"I_NO", "1"}, {"I_CODE", "C1"}});
  f.addLine({{"I_ITEMNO", "IT"}, {"I_QTY", store::formatDouble(c.qty)}, {"I_PRICE", "1"}});
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  auto& sub = f.dm().tblTransSub;
  EXPECT_EQ(sub.asFloat("PACKQTY"), c.packQty);
  EXPECT_EQ(sub.asFloat("STKQTY"), c.stkQty);
}

Values item(const char* code, const char* itemNo, const char* pack, const char* stk) {
  return {{"I_Code", code}, {"I_ItemNo", itemNo}, {"PackRatio", pack}, {"StkRatio", stk}};
}

// PACKQTY is qty / PackRatio, raised to 1 when below 1 (0 and 3/12 both give 1), so 30/12 = 2.5.
// STKQTY is qty x StkRatio (3 x 2 = 6). A zero ratio, or no matching row, counts as 1. With two
// matching rows the first wins: 30/10 = 3 and 30 x 2 = 60.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackAndStock,
    ::testing::Values(
        RatioCase{"ZeroQuantityStillOnePack", 0, {item("C1", "IT", "12", "2")}, 1, 0},
        RatioCase{"PartOfAPackIsOne", 3, {item("C1", "IT", "12", "2")}, 1, 6},
        RatioCase{"NoRoundingToWholePacks", 30, {item("C1", "IT", "12", "1")}, 2.5, 30},
        RatioCase{"ZeroRatiosCountAsOne", 30, {item("C1", "IT", "0", "0")}, 30, 30},
        RatioCase{"NotAClientItem", 7, {}, 7, 7},
        RatioCase{"AnotherClientsItemDoesNotCount", 30, {item("C2", "IT", "12", "3")}, 30, 30},
        RatioCase{"ItemNumbersMatchExactly", 30, {item("C1", "it", "12", "3")}, 30, 30},
        RatioCase{"FirstMatchingRowWins", 30, {item("C1", "IT", "10", "2"), item("C1", "IT", "5", "4")}, 3, 60}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The whole document ---------------------------------------------------------------

class Recalculation : public ::testing::Test {
 protected:
  // Sets up document 1 with three lines. A is Excl 0.1: 2 x 5 = 10, tax 1, total 11. B is Incl
  // 0.25: 50 / 1.25 = 40, tax 10. C is Exem: 3. Document 2's line is added last, so the cursor has
  // to be moved back to document 1.
  void SetUp() override {
    f.addDocument({{"I_NO", "1"}, {"I_CODE", "C1"}, {"OUTMODE", "xml"}});
    f.addLine({{"I_ITEMNO", "A"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.1"}, {"I_QTY", "2"}, {"I_PRICE", "5"},
               {"U_QTY", "4"}, {"U_PRICE", "2.5"}});
    f.addLine({{"I_ITEMNO", "B"}, {"TAXTYPE", "Incl"}, {"TAXRATE", "0.25"}, {"I_QTY", "1"}, {"I_PRICE", "50"}});
    f.addLine({{"I_ITEMNO", "C"}, {"TAXTYPE", "Exem"}, {"I_QTY", "3"}, {"I_PRICE", "1"}, {"U_PRICE", "2"}});
    // Another document's line, which must not count.
    f.addDocument({{"I_NO", "2"}, {"I_CODE", "C1"}});
    f.addLine({{"I_ITEMNO", "Z"}, {"I_QTY", "100"}, {"I_PRICE", "100"}});
    ASSERT_TRUE(trade::locateDocument(f.dm(), "1"));
  }
  store::Table& sub() { return f.dm().tblTransSub; }
  store::Table& header() { return f.dm().tblTrans; }
  TradeFixture f;
};

TEST_F(Recalculation, SumsEveryLineAndStampsTheHeader) {
  // Puts the line cursor on the second line, B, to check that recalculation puts it back there.
  sub().setRecNo(2);
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  EXPECT_EQ(header().asFloat("I_SALAMT"), 10 + 40 + 3);
  EXPECT_EQ(header().asFloat("I_TAXAMT"), 1 + 10 + 0);
  EXPECT_EQ(header().asFloat("I_TOTAMT"), 11 + 50 + 3);
  // From the 19th character on, LUPDNOTE must read "0000". MAIL must read "New" even though the
  // header was added without it.
  EXPECT_EQ(header().asString("LUPDNOTE").substr(18), "0000");
  EXPECT_EQ(header().asString("OUTMODE"), "xml");
  EXPECT_EQ(header().asString("MAIL"), "New");
  EXPECT_EQ(sub().recNo(), 2) << "the line cursor goes back where it was";
  EXPECT_EQ(sub().asString("I_ITEMNO"), "B");
  // Document 2 was never recalculated: its total stays 0, and line Z's I_AMT stays 0 despite 100 x
  // 100.
  ASSERT_TRUE(trade::locateDocument(f.dm(), "2"));
  EXPECT_EQ(header().asFloat("I_TOTAMT"), 0) << "another document is left alone";
  EXPECT_EQ(sub().asFloat("I_AMT"), 0);
}

TEST_F(Recalculation, TakesALineEditThatIsNotPostedYet) {
  // Line A is left mid-edit with qty 3. Recalculation takes that value and stores it with I_AMT 3
  // x 5 = 15.
  sub().first();
  sub().edit();
  sub().setFloat("I_QTY", 3);
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  sub().first();
  EXPECT_EQ(sub().asFloat("I_QTY"), 3);
  EXPECT_EQ(sub().asFloat("I_AMT"), 15);
}

TEST_F(Recalculation, DocumentWithoutLinesGetsZeroSums) {
  // Document 1 is recalculated first. Document 2 then loses its lines and its header total is set
  // to 5, so the zeros can only come from a rewrite.
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  ASSERT_TRUE(trade::locateDocument(f.dm(), "2"));
  while (!sub().isEmpty()) sub().remove();
  header().edit();
  header().setFloat("I_TOTAMT", 5);
  header().post();
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));
  EXPECT_EQ(header().asFloat("I_SALAMT"), 0);
  EXPECT_EQ(header().asFloat("I_TOTAMT"), 0);
}

// Each case puts an invalid TAXTYPE or TAXRATE on the last line and gives the exact message
// expected.
struct RefusalCase {
  const char* name;
  const char* taxType;
  const char* rate;
  const char* message;
};

// Each case reuses the three-line document from Recalculation's SetUp.
class RecalculationRefusal : public Recalculation, public ::testing::WithParamInterface<RefusalCase> {};

// Line C is changed, then both getUPriceQty and recalculateAmounts must refuse with the same
// message. Both files must stay byte-identical to the figures kept from the first recalculation.
TEST_P(RecalculationRefusal, NamesTheLineAndWritesNothing) {
  const auto& c = GetParam();
  ASSERT_TRUE(trade::recalculateAmounts(f.dm()));  // figures to keep
  sub().last();
  sub().edit();
  sub().setString("TAXTYPE", c.taxType);
  sub().setString("TAXRATE", c.rate);
  sub().setString("U_QTY", "3");  // so that the partner's figures fail the same way
  sub().post();
  std::string lines = f.dump("CQuosub.DAT"), headers = f.dump("CQuo.DAT");
  for (bool partner : {false, true}) {
    f.prompt().shown.clear();
    EXPECT_FALSE(partner ? trade::getUPriceQty(f.dm()) : trade::recalculateAmounts(f.dm()));
    EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(f.dump("CQuosub.DAT"), lines);
    EXPECT_EQ(f.dump("CQuo.DAT"), headers);
  }
}

// The check on type is case-sensitive, so "incl" is refused. Incl divides by 1 + rate, which is 0
// at rate -1. With Excl at 1e308, C's tax of 3 x 1e308 is past the double range.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecalculationRefusal,
    ::testing::Values(
        RefusalCase{"UnknownTaxType", "VAT", "0.05",
                    "Item \"C\": TaxType \"VAT\" is not Exem, Excl, Incl or empty. Nothing was recalculated."},
        RefusalCase{"TaxTypeInOtherCase", "incl", "0.05",
                    "Item \"C\": TaxType \"incl\" is not Exem, Excl, Incl or empty. Nothing was recalculated."},
        RefusalCase{"InclusiveRateMinusOne", "Incl", "-1",
                    "Item \"C\": TaxRate -1 with TaxType Incl divides by zero. Nothing was recalculated."},
        RefusalCase{"Overflow", "Excl", "1e308",
                    "Item \"C\": its amounts are too large to compute. Nothing was recalculated."}),
    [](const auto& info) { return std::string(info.param.name); });

// Copies each line's U_QTY and U_PRICE into I_QTY and I_PRICE, then recalculates. A becomes 4 x
// 2.5 = 10, total 11. B has neither, so both become 0 and PACKQTY 1. C gets price 2 but qty 0. The
// header total is 11.
TEST_F(Recalculation, GetUPrQtyTakesThePartnersFiguresThenRecalculates) {
  sub().first();
  ASSERT_TRUE(trade::getUPriceQty(f.dm()));
  EXPECT_EQ(sub().recNo(), 3) << "the line cursor ends on the last line";
  sub().first();
  EXPECT_EQ(sub().asFloat("I_QTY"), 4);
  EXPECT_EQ(sub().asFloat("I_PRICE"), 2.5);
  EXPECT_EQ(sub().asFloat("I_TOTAMT"), 11);
  sub().next();  // no partner figures: quantity and price become 0
  EXPECT_EQ(sub().asFloat("I_QTY"), 0);
  EXPECT_EQ(sub().asFloat("I_PRICE"), 0);
  EXPECT_EQ(sub().asFloat("PACKQTY"), 1);
  EXPECT_EQ(sub().asFloat("I_TOTAMT"), 0);
  sub().next();
  EXPECT_EQ(sub().asFloat("I_QTY"), 0);
  EXPECT_EQ(sub().asFloat("I_PRICE"), 2);
  EXPECT_EQ(header().asFloat("I_TOTAMT"), 11);
}

}  // namespace
