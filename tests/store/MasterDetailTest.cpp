/*
 * Tests a master-detail link: a detail cursor over Line shows only the rows whose link fields
 * equal those of the master's current Head row, and follows the master as it moves, refreshes,
 * closes, edits its key or deletes a row. The fixture makes heads A to D and lines numbered by
 * Qty, linked A:1-2, B:3, C:4-6 and E:7, so D has no lines and E has no head. setMasterSource is
 * called before the detail opens. Other tests cover filling the link on append, posting a pending
 * detail row before the master moves, counted disabling of master controls, and links over two
 * fields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

using namespace store;
using storetest::column;
using storetest::RawDb;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

TableDef headDef() {
  return {"Head.DAT", {text("No", 6, true), text("Name", 20)}, {{"PRIMARY", {"No"}, true, true}}};
}
// Line has an index on No, its link field.
TableDef lineDef() { return {"Line.DAT", {autoInc("Id"), text("No", 6), real("Qty")}, {{"I_No", {"No"}}}}; }

class MasterDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    storetest::makeTable(dir.path(), headDef());
    lineFile = storetest::makeTable(dir.path(), lineDef());
    {
      Table h, l;
      storetest::openTable(h, dir.path(), "Head.DAT");
      storetest::openTable(l, dir.path(), "Line.DAT");
      for (auto no : {"A", "B", "C", "D"}) storetest::addRow(h, {{"No", no}, {"Name", std::string("head ") + no}});
      int qty = 0;
      for (auto no : {"A", "A", "B", "C", "C", "C", "E"}) storetest::addRow(l, {{"No", no}, {"Qty", ++qty}});
    }
    storetest::openTable(m, dir.path(), "Head.DAT");
    // Setting the link before d opens means d opens already limited to m's first row.
    d.setMasterSource(&m, "No", "No");
    storetest::openTable(d, dir.path(), "Line.DAT");
  }
  // Quantities of the detail's rows; leaves the detail on its first row.
  Strings lines() {
    Strings q = column(d, "Qty");
    d.first();
    return q;
  }
  TempDir dir;
  std::filesystem::path lineFile;
  Table m;
  Table d;
};

TEST_F(MasterDetail, DetailFollowsTheMastersMoves) {
  EXPECT_EQ(lines(), (Strings{"1", "2"}));
  m.next();
  EXPECT_EQ(lines(), (Strings{"3"}));
  m.next();
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
  m.next();
  // D has no lines.
  EXPECT_EQ(lines(), Strings{});
  EXPECT_TRUE(d.isEmpty());
  m.prior();
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
  m.first();
  EXPECT_EQ(lines(), (Strings{"1", "2"}));
  m.last();
  EXPECT_EQ(lines(), Strings{});
  m.setRecNo(2);
  EXPECT_EQ(lines(), (Strings{"3"}));
  ASSERT_TRUE(m.locate("No", {"C"}));
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
}

TEST_F(MasterDetail, DetailFollowsAMasterRefresh) {
  Table other;
  storetest::openTable(other, dir.path(), "Line.DAT");
  // A line added through another cursor shows in d only after the master refreshes.
  storetest::addRow(other, {{"No", "A"}, {"Qty", 10}});
  EXPECT_EQ(lines(), (Strings{"1", "2"}));
  m.refresh();
  EXPECT_EQ(lines(), (Strings{"1", "2", "10"}));
}

TEST_F(MasterDetail, ClosedOrEmptyMasterShowsNoDetailRows) {
  m.close();
  // A closed master leaves the detail with no rows, not with all of them.
  EXPECT_TRUE(d.isEmpty());
  EXPECT_EQ(d.recordCount(), 0);
  m.open();
  EXPECT_EQ(lines(), (Strings{"1", "2"}));

  // Rows with an empty key are not the lines of "no master row".
  RawDb(lineFile).exec("insert into Line (No, Qty) values (NULL, 98), ('', 99)");
  while (!m.isEmpty()) m.remove();
  EXPECT_TRUE(d.isEmpty());
  TempDir other;
  storetest::makeTable(other.path(), headDef());
  Table empty;
  storetest::openTable(empty, other.path(), "Head.DAT");
  Table l;
  // A master that is empty from the start also gives an empty detail.
  l.setMasterSource(&empty, "No", "No");
  storetest::openTable(l, dir.path(), "Line.DAT");
  EXPECT_TRUE(l.isEmpty());
}

TEST_F(MasterDetail, DetailOpenedBeforeItsMasterFollowsWhenItOpens) {
  Table h, l;
  // l is linked to a master that is not open yet, so it stays empty until h opens.
  l.setMasterSource(&h, "No", "No");
  storetest::openTable(l, dir.path(), "Line.DAT");
  EXPECT_TRUE(l.isEmpty());
  h.setIndexName("PRIMARY");
  storetest::openTable(h, dir.path(), "Head.DAT");
  EXPECT_EQ(column(l, "Qty"), (Strings{"1", "2"}));
}

TEST_F(MasterDetail, AppendingADetailRowFillsTheLink) {
  m.setRecNo(2);
  d.append();
  // Append fills the link field from the master's current row, B.
  EXPECT_EQ(d.asString("No"), "B");
  d.setFloat("Qty", 9);
  d.post();
  EXPECT_EQ(lines(), (Strings{"3", "9"}));
  EXPECT_EQ(RawDb(lineFile).scalar("select No from Line where Qty = 9"), "B");
}

TEST_F(MasterDetail, EditingTheMastersKeyMovesTheDetail) {
  m.edit();
  m.setString("No", "E");
  EXPECT_EQ(lines(), (Strings{"7"}));
  m.post();
  EXPECT_EQ(m.asString("No"), "E");
  EXPECT_EQ(lines(), (Strings{"7"}));

  m.first();  // B now
  m.edit();
  m.setString("No", "C");
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
  // Cancel restores B, and the detail must follow it back.
  m.cancel();
  EXPECT_EQ(m.asString("No"), "B");
  EXPECT_EQ(lines(), (Strings{"3"})) << "a cancelled key change must not leave the detail on the new key";
}

TEST_F(MasterDetail, NewMasterRowDoesNotLendThePreviousRowsKey) {
  m.append();
  // The new master row has no key yet, so the detail is empty.
  EXPECT_EQ(lines(), Strings{});
  d.append();
  EXPECT_EQ(d.asString("No"), "") << "a detail row of the new master must not get the previous master's key";
  d.cancel();
  // Once the new master row has a No, new detail rows take it.
  m.setString("No", "F");
  d.append();
  EXPECT_EQ(d.asString("No"), "F");
  d.cancel();
  m.cancel();
  EXPECT_EQ(lines(), (Strings{"1", "2"}));
}

TEST_F(MasterDetail, DeletingTheMasterRowMovesTheDetailToTheNextOne) {
  // Deleting A moves the master to B and the detail to B's line.
  m.remove();
  EXPECT_EQ(m.asString("No"), "B");
  EXPECT_EQ(lines(), (Strings{"3"}));
}

TEST_F(MasterDetail, DisabledMasterControlsHoldTheDetailUntilEnabled) {
  // While disabled, the detail does not follow the master's moves.
  m.disableControls();
  m.next();
  m.next();
  EXPECT_EQ(lines(), (Strings{"1", "2"}));
  m.disableControls();
  m.enableControls();
  EXPECT_EQ(lines(), (Strings{"1", "2"})) << "enabling is counted";
  m.enableControls();
  // The enable matching the first disable lets the detail catch up with C.
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
  m.next();
  // With controls enabled, moving on to D empties the detail at once.
  EXPECT_TRUE(d.isEmpty());
}

TEST_F(MasterDetail, LocateInTheDetailSeesOnlyTheMastersRows) {
  EXPECT_FALSE(d.locate("Qty", {5}));
  EXPECT_TRUE(d.locate("Qty", {2}));
  EXPECT_EQ(d.recNo(), 2);
  m.setRecNo(3);
  EXPECT_TRUE(d.locate("Qty", {5}));
  // Under C, Qty 5 is the detail's second row.
  EXPECT_EQ(d.recNo(), 2);
}

// A pending detail row belongs to the current master row: it is posted
// before the master moves, and when it cannot be posted the master stays.
TEST_F(MasterDetail, MasterMovesOnlyAfterThePendingDetailRowIsPosted) {
  // Qty 20 is appended under A and left unposted; moving the master posts it with No A.
  d.append();
  d.setFloat("Qty", 20);
  m.next();
  EXPECT_EQ(RawDb(lineFile).scalar("select No from Line where Qty = 20"), "A");
  EXPECT_EQ(lines(), (Strings{"3"}));

  // beforePost refuses a negative Qty, so the pending detail edit cannot be posted.
  d.beforePost = [](Table& x) {
    if (x.asFloat("Qty") < 0) throw Error(x.label(), "Qty", "Qty must not be negative");
  };
  d.edit();
  d.setFloat("Qty", -1);
  // The master move fails, the master stays on B and the detail stays in Edit.
  EXPECT_THROW(m.next(), Error);
  EXPECT_EQ(m.asString("No"), "B");
  EXPECT_EQ(d.state(), State::Edit);
  EXPECT_EQ(d.asString("No"), "B");
  // Removing the master row is refused as well, so all four heads remain.
  EXPECT_THROW(m.remove(), Error);
  EXPECT_EQ(m.recordCount(), 4);
  d.cancel();
  m.next();
  EXPECT_EQ(lines(), (Strings{"4", "5", "6"}));
}

TEST(MasterDetailLink, LinksOnSeveralFieldsAndMustNameAsManyOnEachSide) {
  TempDir dir;
  storetest::makeTable(dir.path(), {"Doc.DAT", {text("Kind", 2), text("No", 6)}, {{"PRIMARY", {"Kind", "No"}, true, true}}});
  storetest::makeTable(dir.path(), {"Item.DAT", {text("DocKind", 2), text("DocNo", 6), text("What", 10)}, {}});
  Table doc, item;
  storetest::openTable(doc, dir.path(), "Doc.DAT");
  storetest::openTable(item, dir.path(), "Item.DAT");
  storetest::addRow(doc, {{"Kind", "Q"}, {"No", "1"}});
  storetest::addRow(doc, {{"Kind", "S"}, {"No", "1"}});
  storetest::addRow(item, {{"DocKind", "Q"}, {"DocNo", "1"}, {"What", "quote"}});
  storetest::addRow(item, {{"DocKind", "S"}, {"DocNo", "1"}, {"What", "sale"}});
  storetest::addRow(item, {{"DocKind", "Q"}, {"DocNo", "2"}, {"What", "other"}});

  // Two master fields against one detail field is refused.
  EXPECT_THROW(item.setMasterSource(&doc, "Kind;No", "DocKind"), Error);
  // Fields pair up by position: Kind with DocKind, No with DocNo.
  item.setMasterSource(&doc, "Kind;No", "DocKind;DocNo");
  doc.first();
  EXPECT_EQ(column(item, "What"), (Strings{"quote"}));
  doc.next();
  EXPECT_EQ(column(item, "What"), (Strings{"sale"}));
  // A null master removes the link, so the detail shows every row.
  item.setMasterSource(nullptr, "", "");
  EXPECT_EQ(column(item, "What"), (Strings{"quote", "sale", "other"}));
}

}  // namespace
