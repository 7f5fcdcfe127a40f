// The client item dialogs' rules and the client item query, on the data
// module's components as the client window leaves them.
#include <gtest/gtest.h>

#include "master/MasterOperations.h"
#include "trade/core/TradeFixture.h"

namespace {

using tradetest::addRow;
using tradetest::TradeFixture;

class ClientItems : public ::testing::Test {
 protected:
  // Seeds two clients (A, B) and two catalogue items (P1 Pen 111, P2 Pad 222) before opening
  // dbisClieItem. Each test then starts with clieitem.DAT empty, which the refusal checks rely on.
  ClientItems() {
    auto& dm = f.dm();
    addRow(dm.tblClient, {{"I_CODE", "A"}});
    addRow(dm.tblClient, {{"I_CODE", "B"}});
    addRow(dm.tblCItem, {{"I_ItemNo", "P1"}, {"I_ItemName", "Pen"}, {"I_Barcode", "111"}});
    addRow(dm.tblCItem, {{"I_ItemNo", "P2"}, {"I_ItemName", "Pad"}, {"I_Barcode", "222"}});
    dm.dbisClieItem.open();
  }
  // The dialog's pick: the catalogue on the item, the text its number.
  bool append(const std::string& client, const std::string& item) {
    auto& dm = f.dm();
    EXPECT_TRUE(dm.tblClient.locate("I_CODE", {client}));
    // Not checked: appendClientItem looks the item up by the number it is given, so moving the
    // catalogue only reproduces what the dialog leaves behind.
    dm.tblCItem.locate("I_ItemNo", {item});
    return master::appendClientItem(dm, item);
  }
  // The only data member, so it is constructed before the constructor body seeds rows through it.
  TradeFixture f;
};

TEST_F(ClientItems, AppendTakesNameAndBarcodeAndRefusesThePairTwice) {
  // On success the new row stays current in dbisClieItem, so the checks below read it directly.
  // Name and barcode are copied from the catalogue, ListPrice stays null and Template stays empty.
  ASSERT_TRUE(append("A", "P1"));
  auto& items = f.dm().dbisClieItem;
  EXPECT_EQ(items.asString("I_ItemNo"), "P1");
  EXPECT_EQ(items.asString("I_ItemName"), "Pen");
  EXPECT_EQ(items.asString("I_Barcode"), "111");
  EXPECT_TRUE(items.isNull("ListPrice"));
  EXPECT_TRUE(items.asString("Template").empty());

  // The same client/item pair is refused, and the dialog's message is shown exactly once.
  EXPECT_FALSE(append("A", "P1"));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{"This Item Exists Already, Please Reenter "});
  EXPECT_TRUE(append("B", "P1"));  // another client may have it
  EXPECT_EQ(f.rows("clieitem.DAT").size(), 2u);
}

// The catalogue's current row is not what the user chose when the number
// was typed: an empty or unknown number adds nothing.
TEST_F(ClientItems, AnEmptyOrUnknownNumberIsRefused) {
  struct Case {
    const char* typed;
    std::string message;
  };
  // Blank text counts as no number. An unknown number is named in its message: "ZZZ-9" gives
  // kUnknownItemNo followed by "ZZZ-9".
  const std::vector<Case> cases{
      {"", master::kNoItemNo},
      {"  ", master::kNoItemNo},
      {"ZZZ-9", std::string(master::kUnknownItemNo) + "ZZZ-9"},
  };
  auto& dm = f.dm();
  for (const Case& c : cases) {
    // Cleared each round so that the message check sees only this case's message.
    f.prompt().shown.clear();
    dm.tblClient.locate("I_CODE", {"A"});
    // The catalogue is left on P2 so that a refusal is shown not to fall back to the current
    // catalogue row.
    dm.tblCItem.locate("I_ItemNo", {"P2"});
    EXPECT_FALSE(master::appendClientItem(dm, c.typed)) << c.typed;
    EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{c.message}) << c.typed;
    EXPECT_TRUE(f.rows("clieitem.DAT").empty()) << c.typed;
  }
  // A typed number takes that item, wherever the catalogue stands.
  ASSERT_TRUE(master::appendClientItem(dm, "P1"));
  auto rows = f.rows("clieitem.DAT");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["I_ItemNo"], "P1");
  EXPECT_EQ(rows[0]["I_ItemName"], "Pen");
}

TEST_F(ClientItems, ConfirmCompletesTheDefaults) {
  struct Case {
    const char* name;
    tradetest::Values typed;
    tradetest::Values stored;
  };
  // "given values stay" shows that only empty units are filled: BOX is kept while PackUnit takes
  // PCS from StdUnit, and a PackRatio of 0 is kept rather than replaced by 1. Template becomes Y
  // for any non-empty mark and stays empty when none was typed.
  const std::vector<Case> cases{
      {"units and ratios from StdUnit",
       {{"StdUnit", "PCS"}},
       {{"StkUnit", "PCS"}, {"PackUnit", "PCS"}, {"StkRatio", "1"}, {"PackRatio", "1"}, {"Template", ""}}},
      {"no StdUnit", {}, {{"StkUnit", ""}, {"PackUnit", ""}, {"StkRatio", "1"}, {"PackRatio", "1"}}},
      {"given values stay",
       {{"StdUnit", "PCS"}, {"StkUnit", "BOX"}, {"StkRatio", "12"}, {"PackRatio", "0"}},
       {{"StkUnit", "BOX"}, {"PackUnit", "PCS"}, {"StkRatio", "12"}, {"PackRatio", "0"}}},
      {"any template mark is Y", {{"Template", "x"}}, {{"Template", "Y"}}},
      {"Y stays Y", {{"Template", "Y"}}, {{"Template", "Y"}}},
  };
  auto& items = f.dm().dbisClieItem;
  for (const Case& c : cases) {
    // A fresh A/P1 row per case works only because the previous one is removed at the end of the
    // loop; otherwise the duplicate rule would refuse it.
    ASSERT_TRUE(append("A", "P1")) << c.name;
    // Fields are typed in edit state, as the dialog leaves them before the confirm button.
    items.edit();
    for (auto& [field, value] : c.typed) items.setString(field, value);
    ASSERT_TRUE(master::confirmClientItem(f.dm())) << c.name;
    // Confirm posts the row, which leaves the dataset in Browse.
    EXPECT_EQ(items.state(), store::State::Browse) << c.name;
    auto rows = f.rows("clieitem.DAT");
    for (auto& [field, value] : c.stored) EXPECT_EQ(rows.back()[field], value) << c.name << " " << field;
    // Removes this case's row so the next append of the same pair is allowed.
    items.remove();
  }
}

TEST_F(ClientItems, ConfirmWithoutAClientItemWritesNothing) {
  // Client B has no client item, so there is no current row to confirm; the refusal shows
  // kNoClientItem and writes nothing.
  f.dm().tblClient.locate("I_CODE", {"B"});
  EXPECT_FALSE(master::confirmClientItem(f.dm()));
  EXPECT_EQ(f.prompt().texts(), std::vector<std::string>{master::kNoClientItem});
  EXPECT_TRUE(f.rows("clieitem.DAT").empty());
}

// Rows are added straight to tblClieItem, which bypasses the append rule. The query must keep only
// client A's rows.
TEST_F(ClientItems, QueryListsOneClientInItemNumberOrder) {
  for (auto [code, item] : {std::pair{"A", "P9"}, {"B", "P1"}, {"A", "P10"}, {"A", "P2"}})
    addRow(f.dm().tblClieItem, {{"I_Code", code}, {"I_ItemNo", item}});
  master::openClientItems(f.dm(), "A");
  std::vector<std::string> got;
  auto& q = f.dm().qryClieItem;
  for (q.first(); !q.eof(); q.next()) got.push_back(q.asString("I_ItemNo"));
  // Item numbers sort as text, character by character, so "P10" comes before "P2" and "P2" before
  // "P9". B's P1 is filtered out.
  EXPECT_EQ(got, (std::vector<std::string>{"P10", "P2", "P9"}));
  // Reopening with B replaces A's filter rather than adding to it.
  master::openClientItems(f.dm(), "B");
  EXPECT_EQ(q.recordCount(), 1);
}

}  // namespace
