// "SAVE to TPL", "Copy" and "COPY fm TPL" without windows, on real files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TradeFixture.h"
#include "store/MoveRow.h"
#include "trade/CopyDocument.h"
#include "trade/CopyFromTemplate.h"
#include "trade/ItemUpdate.h"
#include "trade/SaveToTemplate.h"
#include "trade/TradeOperations.h"

namespace {

using tradetest::TradeFixture;
using tradetest::Values;
using Target = trade::SaveToTemplateChoice::Target;

class Templates : public ::testing::Test {
 protected:
  // The flag goes to TradeFixture; these tests use its default of true.
  explicit Templates(bool sales = true) : f(sales) {}
  // Adds a clieitem row for client C1 with the given fields.
  void clientItem(const Values& v) {
    Values row = {{"I_Code", "C1"}};
    row.insert(v.begin(), v.end());
    tradetest::addRow(f.dm().tblClieItem, row);
  }
  std::vector<Values> clientItems() { return f.rows("clieitem.DAT"); }
  TradeFixture f;
};

// ---- Save to template ------------------------------------------------------------------

class SaveToTemplate : public Templates {
 protected:
  // Each save test starts with document 5 of client C1 holding one line, A1, quantity 3 at price
  // 10.
  SaveToTemplate() {
    f.addDocument({{"I_NO", "5"}, {"I_CODE", "C1"}});
    line("A1", "Apple", "3", "10");
  }
  // Fills every own and partner item field a save can carry, so tests can see which of them reach
  // each table.
  void line(const char* item, const char* name, const char* qty, const char* price) {
    f.addLine({{"I_ITEMNO", item}, {"I_ITEMNAME", name}, {"I_BARCODE", "B"}, {"TAXTYPE", "Excl"},
               {"TAXRATE", "0.05"}, {"STDUNIT", "PCS"}, {"I_QTY", qty}, {"I_PRICE", price}, {"U_CODE", "PC"},
               {"U_ITEMNO", "P"}, {"U_ITEMNAME", "Theirs"}, {"U_BARCODE", "PB"}, {"PackUnit", "BOX"}});
  }
  // The choice holds, in order, the target tables, whether all lines are saved, and whether the
  // template fields are written.
  bool save(Target target, bool all, bool asTemplate = true) {
    return trade::saveToTemplate(f.dm(), {target, all, asTemplate});
  }
};

// With Both and one line, one Citem row and one clieitem row are written. DiscPrice and I_Price
// both take the line price 10, Template becomes "Y", and fields the line has no value for stay
// empty.
TEST_F(SaveToTemplate, TheFirstChoicesMakeCatalogueRowAndTemplateClientItemAndSaySo) {
  // In one-line mode the current line is saved, so the cursor is put on A1.
  f.dm().tblTransSub.first();
  ASSERT_TRUE(save(Target::Both, false));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"Update Item Success"});
  auto items = f.rows("Citem.DAT");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["I_ItemNo"], "A1");
  EXPECT_EQ(items[0]["I_ItemName"], "Apple");
  auto ci = clientItems();
  ASSERT_EQ(ci.size(), 1u);
  const Values expected = {{"I_Code", "C1"},    {"I_ItemNo", "A1"}, {"I_ItemName", "Apple"}, {"I_Barcode", "B"},
                           {"TaxType", "Excl"}, {"TaxRate", "0.05"}, {"StdUnit", "PCS"},     {"DiscPrice", "10"},
                           {"U_Code", "PC"},    {"U_ItemNo", "P"},   {"U_ItemName", "Theirs"}, {"U_Barcode", "PB"},
                           {"PackUnit", "BOX"}, {"I_Qty", "3"},      {"I_Price", "10"},      {"Template", "Y"},
                           {"ListPrice", ""},   {"DiscRatio", ""},   {"StkUnit", ""},        {"StkRatio", ""},
                           {"PackRatio", ""}};
  for (auto& [field, value] : expected) EXPECT_EQ(ci[0][field], value) << field;

  // Again: the same two rows are overwritten, nothing new.
  ASSERT_TRUE(save(Target::Both, false));
  EXPECT_EQ(f.rows("Citem.DAT").size(), 1u);
  EXPECT_EQ(clientItems().size(), 1u);
}

// Three lines with two distinct items give two Citem rows, and A1's later line overwrites the name
// from the earlier one. No message is shown, and with CItem only, clieitem stays empty.
TEST_F(SaveToTemplate, CatalogueForAllLinesMakesOneRowPerItemAndSaysNothing) {
  line("B1", "Banana", "1", "1");
  line("A1", "Apple later", "1", "1");
  ASSERT_TRUE(save(Target::CItem, true));
  EXPECT_TRUE(f.prompt().shown.empty());
  auto items = f.rows("Citem.DAT");
  ASSERT_EQ(items.size(), 2u);
  // "Apple later" is expected in items[0].
  EXPECT_EQ(items[0]["I_ItemName"], "Apple later");  // the later line wins
  EXPECT_TRUE(clientItems().empty());
}

// With asTemplate false, an existing client item keeps I_Qty, I_Price, Template and ListPrice,
// while item data such as the name and DiscPrice are taken from the line.
TEST_F(SaveToTemplate, FalseKeepsTheTemplateFieldsOfAnExistingClientItem) {
  clientItem({{"I_ItemNo", "A1"}, {"I_Qty", "99"}, {"I_Price", "98"}, {"Template", ""}, {"ListPrice", "70"}});
  f.dm().tblTransSub.first();
  ASSERT_TRUE(save(Target::ClieItem, false, false));
  auto ci = clientItems();
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_EQ(ci[0]["I_Qty"], "99");
  EXPECT_EQ(ci[0]["I_Price"], "98");
  EXPECT_EQ(ci[0]["Template"], "");
  EXPECT_EQ(ci[0]["ListPrice"], "70");
  EXPECT_EQ(ci[0]["I_ItemName"], "Apple");
  EXPECT_EQ(ci[0]["DiscPrice"], "10");
  EXPECT_TRUE(f.rows("Citem.DAT").empty());
}

// The stored B1 row has PackUnit, StdUnit and barcode values the new line leaves empty or unset;
// those stored values survive. U_ITEMNO "R" is set on the line and replaces "Q".
TEST_F(SaveToTemplate, AnEmptyLineFieldKeepsTheStoredValueAndACarriedOneReplacesIt) {
  clientItem({{"I_ItemNo", "B1"}, {"PackUnit", "CTN"}, {"StdUnit", "KG"}, {"I_Barcode", "OLD"}, {"U_ItemNo", "Q"}});
  tradetest::addRow(f.dm().tblCItem, {{"I_ItemNo", "B1"}, {"I_ItemName", "Old"}, {"I_Barcode", "OLD"}});
  f.addLine({{"I_ITEMNO", "B1"}, {"I_ITEMNAME", "Banana"}, {"I_BARCODE", ""}, {"I_QTY", "2"}, {"I_PRICE", "4"},
             {"U_ITEMNO", "R"}});
  // The B1 line was added last, so last() makes it the one saved.
  f.dm().tblTransSub.last();
  ASSERT_TRUE(save(Target::Both, false));
  auto ci = clientItems();
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_EQ(ci[0]["PackUnit"], "CTN");
  EXPECT_EQ(ci[0]["StdUnit"], "KG");
  EXPECT_EQ(ci[0]["I_Barcode"], "OLD");
  EXPECT_EQ(ci[0]["I_ItemName"], "Banana");
  EXPECT_EQ(ci[0]["U_ItemNo"], "R");
  EXPECT_EQ(ci[0]["I_Qty"], "2");
  auto items = f.rows("Citem.DAT");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["I_ItemName"], "Banana");
  EXPECT_EQ(items[0]["I_Barcode"], "OLD");
}

// With no lines, saving all still succeeds and shows the success message, while saving the current
// line is refused with kNoLine; neither writes a row.
TEST(SaveToTemplateWithoutLines, AllSavesNothingButSaysSoAndOneItemIsRefused) {
  TradeFixture f;
  f.addDocument({{"I_NO", "5"}, {"I_CODE", "C1"}});
  EXPECT_TRUE(trade::saveToTemplate(f.dm(), {Target::Both, true, true}));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"Update Item Success"});
  f.prompt().shown.clear();
  EXPECT_FALSE(trade::saveToTemplate(f.dm(), {Target::Both, false, true}));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{trade::kNoLine});
  EXPECT_TRUE(f.rows("Citem.DAT").empty());
  EXPECT_TRUE(f.rows("clieitem.DAT").empty());
}

// ---- Copy ------------------------------------------------------------------------------

class CopyDocument : public Templates {
 protected:
  // Header 7 in the given category, with fields that a copy either carries over or clears.
  std::string source(const char* category, const char* uNo = "") {
    std::string no = f.addDocument({{"I_NO", "7"}, {"CATEGORY", category}, {"I_CODE", "C1"}, {"I_NAME", "Us"},
                                    {"U_CODE", "PC"}, {"U_EMAIL", "p@x"}, {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"},
                                    {"CARD_EXPI", "12/30"}, {"OUTMODE", "xml"}, {"REPLY", "Auto"},
                                    {"I_TRANNO", "T-7"}, {"I_TITLE", "Title"}, {"I_SALAMT", "30"},
                                    {"U_NO", uNo}, {"U_TRANNO", "UT"}, {"I_REMARK", "note"}});
    return no;
  }
  // Returns an empty Values when no header has that number.
  Values header(const std::string& no) {
    for (auto& r : f.rows("CQuo.DAT"))
      if (r["I_NO"] == no) return r;
    return {};
  }
  std::vector<Values> linesOf(const std::string& no) {
    std::vector<Values> out;
    for (auto& r : f.rows("CQuosub.DAT"))
      if (r["I_NO"] == no) out.push_back(r);
    return out;
  }
};

// The copy's category and I_REFNO depend on the source category and target name. "1" copied as
// "Sales" stores "2", with I_REFNO set to the source's I_TRANNO "T-7". "1" as "SaRet" stores "3"
// with no reference. Unknown or empty source categories give no reference, and "Purch" stores an
// empty category.
TEST_F(CopyDocument, TheReferenceFollowsOnlyOneStepForward) {
  struct Case {
    const char* from;
    const char* to;
    const char* category;
    const char* refNo;
  };
  for (const Case& c : {Case{"1", "Sales", "2", "T-7"}, Case{"1", "SaRet", "3", ""}, Case{"2", "Quote", "1", ""},
                        Case{"2", "SaRet", "3", "T-7"}, Case{"", "Quote", "1", ""}, Case{"x", "Sales", "2", ""},
                        Case{"1", "Purch", "", ""}}) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    // Each case gets a fresh fixture.
    TradeFixture g;
    g.addDocument({{"I_NO", "7"}, {"CATEGORY", c.from}, {"I_CODE", "C1"}, {"I_TRANNO", "T-7"}});
    auto no = trade::copyDocument(g.dm(), c.to);
    ASSERT_TRUE(no);
    EXPECT_EQ(g.dm().tblTrans.asString("I_NO"), *no);  // the window moves to the copy
    EXPECT_EQ(g.dm().tblTrans.asString("CATEGORY"), c.category);
    EXPECT_EQ(g.dm().tblTrans.asString("I_REFNO"), c.refNo);
  }
}

TEST_F(CopyDocument, HeaderAndLinesAreMappedFieldByField) {
  std::string from = source("1", "P-9");
  for (const char* item : {"A", "B", "C"})
    f.addLine({{"I_NUM", std::string("old") + item}, {"I_ITEMNO", item}, {"I_QTY", "2"}, {"I_PRICE", "5"},
               {"TAXTYPE", "Excl"}, {"I_AMT", "10"}, {"I_TOTAMT", "10.5"}, {"U_NUM", "R1"}, {"U_QTY", "2"},
               {"PackUnit", "BOX"}, {"U_ITEMNO", "P-A"}, {"POSTFLAG", "Y"}, {"STKQTY", "2"}});
  // Copies of a category-1 source made as "Sales" store category 2 and take I_TRANNO into I_REFNO,
  // as in the table test.
  auto no = trade::copyDocument(f.dm(), "Sales");
  ASSERT_TRUE(no);
  EXPECT_NE(*no, from);
  Values h = header(*no);
  // Client, partner, tax, out-mode and reply fields are kept. MAIL becomes "New". Transaction
  // number, title, amount, partner number, remark and LUPDNOTE are cleared.
  for (auto [field, value] : std::initializer_list<std::pair<const char*, const char*>>{
           {"CATEGORY", "2"}, {"I_CODE", "C1"}, {"I_NAME", "Us"}, {"U_CODE", "PC"}, {"U_EMAIL", "p@x"},
           {"TAXTYPE", "Excl"}, {"TAXRATE", "0.05"}, {"CARD_EXPI", "12/30"}, {"OUTMODE", "xml"},
           {"REPLY", "Auto"}, {"MAIL", "New"}, {"I_REFNO", "T-7"}, {"I_TRANNO", ""}, {"I_TITLE", ""},
           {"I_SALAMT", ""}, {"U_NO", ""}, {"U_TRANNO", ""}, {"I_REMARK", ""}, {"LUPDNOTE", ""}})
    EXPECT_EQ(h[field], value) << field;
  EXPECT_FALSE(h["I_DATE"].empty());

  auto lines = linesOf(*no);
  ASSERT_EQ(lines.size(), 3u);
  // Each copied line draws a new number, and GetI_Num.DAT keeps one row per draw in the order
  // used: three lines, three rows.
  auto numbers = f.rows("GetI_Num.DAT");
  ASSERT_EQ(numbers.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    auto& l = lines[i];
    EXPECT_EQ(l["I_ITEMNO"], std::string(1, char('A' + i)));
    EXPECT_EQ(l["I_NUM"], numbers[i]["I_Num"]);
    EXPECT_EQ(l["I_CODE"], "C1");
    EXPECT_EQ(l["I_QTY"], "2");
    EXPECT_EQ(l["I_PRICE"], "5");
    EXPECT_EQ(l["PackUnit"], "BOX");
    EXPECT_EQ(l["U_ITEMNO"], "P-A");
    // Amounts, partner line fields, posting and stock fields are cleared on every copied line.
    for (const char* empty : {"I_AMT", "I_TOTAMT", "U_NUM", "U_QTY", "POSTFLAG", "STKQTY", "U_NO"})
      EXPECT_EQ(l[empty], "") << empty;
  }
  EXPECT_EQ(linesOf(from).size(), 3u);  // the source is untouched
}

// The first refusal is for the empty category; the second is for header 8, which has no I_CODE.
// Each shows its own message, and after removing header 8 neither CQuo nor the number table
// GetI_No has changed.
TEST_F(CopyDocument, RefusesWithoutCategoryOrCodeAndDrawsNothing) {
  source("1");
  const std::string before = f.dump("CQuo.DAT") + f.dump("GetI_No.DAT");
  EXPECT_FALSE(trade::copyDocument(f.dm(), ""));
  f.addDocument({{"I_NO", "8"}});
  EXPECT_FALSE(trade::copyDocument(f.dm(), "Sales"));
  EXPECT_EQ(f.prompt().texts(), (std::vector<std::string>{"Category Empty ", trade::kICodeEmpty}));
  f.dm().tblTrans.locate("I_NO", {"8"});
  f.dm().tblTrans.remove();
  EXPECT_EQ(f.dump("CQuo.DAT") + f.dump("GetI_No.DAT"), before);
}

TEST_F(CopyDocument, KilledWhileCopyingLeavesNoHeaderWithoutItsLines) {
  source("1");
  for (int i = 0; i < 5; ++i) f.addLine({{"I_ITEMNO", "X" + std::to_string(i)}});
  const std::string before = f.dump("CQuo.DAT") + f.dump("CQuosub.DAT");
  // The copy runs in a forked child so it can be killed mid-way while the parent checks the files
  // afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The hook counts "copy:line" crash points and kills the child at the third, after some lines
    // of the copy may be written.
    store::testing::setCrashPoint([hits = 0](std::string_view where) mutable {
      if (where == "copy:line" && ++hits == 3) kill(getpid(), SIGKILL);
    });
    trade::copyDocument(f.dm(), "Sales");
    // _exit leaves the child without running the test framework's exit handlers, which belong to
    // the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // If the child exits normally, the copy finished before the third line and the check below would
  // prove nothing.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crash point was not reached";
  // Header and lines must both be unchanged: a killed copy leaves nothing of itself.
  EXPECT_EQ(f.dump("CQuo.DAT") + f.dump("CQuosub.DAT"), before);
  // The next copy goes through whole.
  auto no = trade::copyDocument(f.dm(), "Sales");
  ASSERT_TRUE(no);
  EXPECT_EQ(linesOf(*no).size(), 5u);
}

// ---- Copy from template ----------------------------------------------------------------

class FromTemplate : public Templates {
 protected:
  FromTemplate() {
    // Five items, two of them in the template, stored out of order.
    clientItem({{"I_ItemNo", "E5"}, {"Template", "y"}, {"I_Qty", "5"}, {"I_Price", "50"}, {"U_ItemNo", "PE"},
                {"PackUnit", "BOX"}, {"TaxType", "Excl"}});
    clientItem({{"I_ItemNo", "B2"}, {"Template", "N"}});
    clientItem({{"I_ItemNo", "A1"}, {"Template", "Y"}, {"I_Qty", "1"}, {"I_Price", "10"}, {"I_ItemName", "Apple"}});
    clientItem({{"I_ItemNo", "C3"}});
    clientItem({{"I_ItemNo", "D4"}, {"Template", "1"}});
    tradetest::addRow(f.dm().tblClieItem, {{"I_Code", "C2"}, {"I_ItemNo", "A0"}, {"Template", "Y"}});
  }
  std::vector<Values> lines() { return f.rows("CQuosub.DAT"); }
};

// Two lines come out, A1 then E5, in item order though E5 was stored first. They take I_NO and
// U_CODE from the header and draw a new I_NUM, with no partner line number because the header has
// no U_NO.
TEST_F(FromTemplate, CopyAddsTheTemplateItemsInItemOrder) {
  f.addDocument({{"I_NO", "3"}, {"I_CODE", "C1"}, {"U_CODE", "PC"}});
  EXPECT_EQ(trade::copyFromTemplate(f.dm()), 2);
  auto l = lines();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0]["I_ITEMNO"], "A1");
  EXPECT_EQ(l[0]["I_ITEMNAME"], "Apple");
  EXPECT_EQ(l[0]["I_PRICE"], "10");
  EXPECT_EQ(l[1]["I_ITEMNO"], "E5");
  EXPECT_EQ(l[1]["I_QTY"], "5");
  EXPECT_EQ(l[1]["U_ITEMNO"], "PE");
  EXPECT_EQ(l[1]["PackUnit"], "BOX");
  for (auto& line : l) {
    EXPECT_EQ(line["I_NO"], "3");
    EXPECT_EQ(line["U_CODE"], "PC");
    EXPECT_EQ(line["U_NUM"], "");
    EXPECT_FALSE(line["I_NUM"].empty());
  }
  // The open line table shows the two new lines too.
  EXPECT_EQ(f.dm().tblTransSub.recordCount(), 2);
}

// With U_NO set on the header, each line carries it, and U_NUM is the ReplyAdd prefix "R" followed
// by that line's I_NUM.
TEST_F(FromTemplate, ADocumentWithAPartnerNumberNumbersTheLinesForThePartner) {
  f.dm().systemValues = data::SystemValues({{"ReplyAdd", std::string("R")}});
  f.addDocument({{"I_NO", "3"}, {"I_CODE", "C1"}, {"U_NO", "P-1"}});
  ASSERT_EQ(trade::copyFromTemplate(f.dm()), 2);
  for (auto& line : lines()) {
    EXPECT_EQ(line["U_NO"], "P-1");
    EXPECT_EQ(line["U_NUM"], "R" + line["I_NUM"]);
  }
}

// Refreshing all lines returns 2. Unknown ZZ shows "No this Item" once and is left as it was. A1
// takes the template name but keeps its own quantity, price and U_ITEMNO. E5 takes the template's
// tax type and pack unit.
TEST_F(FromTemplate, GetRefreshesItemDataKeepsFiguresAndPassesOverUnknownItems) {
  f.addDocument({{"I_NO", "3"}, {"I_CODE", "C1"}});
  f.addLine({{"I_ITEMNO", "A1"}, {"I_ITEMNAME", "old"}, {"I_QTY", "7"}, {"I_PRICE", "8"}, {"U_ITEMNO", "mine"}});
  f.addLine({{"I_ITEMNO", "ZZ"}, {"I_ITEMNAME", "stays"}});
  f.addLine({{"I_ITEMNO", "E5"}, {"TAXTYPE", "Incl"}});
  EXPECT_EQ(trade::refreshFromTemplate(f.dm(), true), 2);
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"No this Item"});
  auto l = lines();
  EXPECT_EQ(l[0]["I_ITEMNAME"], "Apple");
  EXPECT_EQ(l[0]["I_QTY"], "7");
  EXPECT_EQ(l[0]["I_PRICE"], "8");
  EXPECT_EQ(l[0]["U_ITEMNO"], "mine");
  EXPECT_EQ(l[1]["I_ITEMNAME"], "stays");
  EXPECT_EQ(l[2]["TAXTYPE"], "Excl");
  EXPECT_EQ(l[2]["PackUnit"], "BOX");

  // One line: only the current one.
  f.dm().tblTransSub.first();
  // In one-line mode only the current line is refreshed: after first() that is A1, so the result
  // is 1.
  EXPECT_EQ(trade::refreshFromTemplate(f.dm(), false), 1);
}

}  // namespace
