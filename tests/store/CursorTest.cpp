/*
 * Checks how the store Table moves its cursor over a one-table file kept in a temporary directory.
 * Tests fill rows through the table itself, or write them behind its back through RawDb. They then
 * check the bof and eof flags, the 1-based recNo, how moves clamp at the ends, and what a reopen
 * does. The long-table tests use enough rows that values are read in blocks, and check that a
 * row's values stay right however far the cursor has read and whatever other connections write
 * meanwhile.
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
using testsupport::TempDir;

// An auto-increment Id, a 10-character Code and a real N, plus an index I_Code on Code that gives
// a second order.
TableDef numDef() { return {"Num.DAT", {autoInc("Id"), text("Code", 10), real("N")}, {{"I_Code", {"Code"}}}}; }

class Cursor : public ::testing::Test {
 protected:
  // Adds rows R1..Rn with N equal to i, then goes back to the first row, which sets bof.
  void fill(int n) {
    for (int i = 1; i <= n; ++i) storetest::addRow(t, {{"Code", "R" + std::to_string(i)}, {"N", i}});
    t.first();
  }
  TempDir dir;
  Table t;
  void SetUp() override {
    storetest::makeTable(dir.path(), numDef());
    storetest::openTable(t, dir.path(), "Num.DAT");
  }
};

// An empty table reports both bof and eof. Every move leaves it there, moveBy reports 0 rows
// moved, and field reads give an empty string or zero.
TEST_F(Cursor, EmptyTableIsAtBothEndsWhateverTheMove) {
  EXPECT_TRUE(t.bof());
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(t.isEmpty());
  EXPECT_EQ(t.recordCount(), 0);
  EXPECT_EQ(t.recNo(), 0);
  t.next();
  t.prior();
  t.last();
  EXPECT_EQ(t.moveBy(3), 0);
  t.first();
  EXPECT_TRUE(t.bof());
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.asString("Code"), "");
  EXPECT_EQ(t.asFloat("N"), 0);
}

TEST_F(Cursor, ForwardScanVisitsEveryRowAndEndsAtEof) {
  fill(5);
  EXPECT_TRUE(t.bof());
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(t.recNo(), 1);
  std::vector<std::string> seen;
  while (!t.eof()) {
    seen.push_back(t.asString("Code"));
    t.next();
    // Once next has moved off the first row, bof stays false until the end is reached.
    if (!t.eof()) {
      EXPECT_FALSE(t.bof());
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"R1", "R2", "R3", "R4", "R5"}));
  // next on the last row sets eof without moving.
  EXPECT_EQ(t.recNo(), 5) << "next at the end stays on the last row";
  EXPECT_EQ(t.asString("Code"), "R5");
}

TEST_F(Cursor, BackwardScanFromLastEndsAtBof) {
  fill(4);
  t.last();
  // last sets eof at once, so a loop guarded by eof would read nothing after it.
  EXPECT_TRUE(t.eof());
  EXPECT_FALSE(t.bof());
  EXPECT_EQ(t.recNo(), 4);
  std::vector<std::string> seen;
  while (!t.bof()) {
    seen.push_back(t.asString("Code"));
    t.prior();
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"R4", "R3", "R2", "R1"}));
  EXPECT_EQ(t.recNo(), 1);
}

TEST_F(Cursor, SingleRowIsFirstAndLast) {
  fill(1);
  EXPECT_TRUE(t.bof());
  EXPECT_FALSE(t.eof());
  t.next();
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.asString("Code"), "R1");
  t.prior();
  EXPECT_TRUE(t.bof());
  EXPECT_EQ(t.asString("Code"), "R1");
}

// bof and eof are set only when a move is cut short. From 3 by 10, only 2 rows lie ahead, so the
// move is 2 to row 5 with eof set. From 4 by -3, the cursor reaches row 1 exactly, so bof stays
// false. From 1 by -1 nothing moves, so bof is set.
TEST_F(Cursor, MoveByClampsAtTheEnds) {
  fill(5);
  struct Case {
    int start, distance, moved, recNo;
    bool bof, eof;
  };
  const Case cases[] = {
      {1, 2, 2, 3, false, false},  {3, 10, 2, 5, false, true}, {3, -10, -2, 1, true, false},
      {5, 1, 0, 5, false, true},   {1, -1, 0, 1, true, false}, {2, 0, 0, 2, false, false},
      {4, -3, -3, 1, false, false}, {2, 3, 3, 5, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("from " + std::to_string(c.start) + " by " + std::to_string(c.distance));
    t.setRecNo(c.start);
    EXPECT_EQ(t.moveBy(c.distance), c.moved);
    EXPECT_EQ(t.recNo(), c.recNo);
    EXPECT_EQ(t.bof(), c.bof);
    EXPECT_EQ(t.eof(), c.eof);
    EXPECT_EQ(t.asString("Code"), "R" + std::to_string(c.recNo));
  }
}

// With 6 rows, 0 and 7 are out of range and both are ignored.
TEST_F(Cursor, SetRecNoGoesToTheRowAndIgnoresOutOfRange) {
  fill(6);
  t.setRecNo(4);
  EXPECT_EQ(t.recNo(), 4);
  EXPECT_EQ(t.asString("Code"), "R4");
  t.setRecNo(0);
  t.setRecNo(7);
  EXPECT_EQ(t.recNo(), 4);
  EXPECT_EQ(t.recordCount(), 6);
}

// open on an already open table keeps the position. After close, navigation throws Error, and a
// new open starts again at row 1.
TEST_F(Cursor, OpeningAnOpenTableKeepsThePosition) {
  fill(3);
  t.setRecNo(2);
  t.open();
  EXPECT_EQ(t.recNo(), 2);
  t.close();
  EXPECT_FALSE(t.active());
  EXPECT_THROW(t.first(), Error);
  t.open();
  EXPECT_EQ(t.recNo(), 1);
}

// Rows are read in blocks; a scan over several blocks, in rowid order with
// gaps and in index order, must read each row's own values.
TEST_F(Cursor, LongScansReadTheRightRowAcrossBlocks) {
  // 700 rows are enough for a scan to cross several read blocks.
  const int n = 700;
  t.close();
  {
    storetest::RawDb raw(t.filePath());
    raw.exec("begin");
    for (int i = 1; i <= n; ++i)
      raw.exec("insert into Num (Code, N) values ('K" + std::to_string(100000 - i) + "', " + std::to_string(i) + ")");
    // Gaps in the rowids.
    raw.exec("delete from Num where Id % 7 = 3");
    raw.exec("commit");
  }
  std::vector<std::string> expectInsertion, expectIndex;
  for (int i = 1; i <= n; ++i)
    if (i % 7 != 3) expectInsertion.push_back(std::to_string(i));
  expectIndex.assign(expectInsertion.rbegin(), expectInsertion.rend());

  t.open();
  EXPECT_EQ(column(t, "N"), expectInsertion);
  std::vector<std::string> backwards;
  for (t.last(); !t.bof(); t.prior()) backwards.push_back(t.asString("N"));
  EXPECT_EQ(backwards, expectIndex);
  t.setRecNo(300);
  // recNo counts the rows that survive, not Ids, so row 300 is element 299 of the expected list.
  EXPECT_EQ(t.asString("N"), expectInsertion[299]);

  // Switching the index reorders the rows, so recNo 500 now means the 500th row in Code order.
  t.setIndexName("I_Code");
  EXPECT_EQ(column(t, "N"), expectIndex);
  t.setRecNo(500);
  EXPECT_EQ(t.asString("N"), expectIndex[499]);
}

// A long table in insertion order is read as the cursor goes; what it shows
// must not depend on how far it has read.
class LongTable : public Cursor {
 protected:
  void SetUp() override {
    Cursor::SetUp();
    t.close();
    storetest::RawDb raw(t.filePath());
    raw.exec("begin");
    for (int i = 1; i <= n; ++i)
      raw.exec("insert into Num (Code, N) values ('K" + std::to_string(i) + "', " + std::to_string(i) + ")");
    raw.exec("commit");
  }
  // Moves `steps` rows forward from the first.
  void walk(int steps) {
    t.first();
    for (int i = 0; i < steps; ++i) t.next();
  }
  // Several reads of keys, and more rows than the cursor holds values of.
  const int n = 10000;
};

TEST_F(LongTable, RowsOthersAddDuringAScanShowOnlyAfterRefresh) {
  t.open();
  walk(10);
  // A separate connection inserts a row while this cursor is in the middle of its scan.
  storetest::RawDb(t.filePath()).exec("insert into Num (Code, N) values ('NEW', 9999)");
  std::vector<std::string> seen;
  for (; !t.eof(); t.next()) seen.push_back(t.asString("N"));
  // The scan sees exactly the 9990 rows left and ends at N = 10000. The new row stays invisible
  // until refresh.
  EXPECT_EQ(seen.size(), size_t(n - 10));
  EXPECT_EQ(seen.back(), std::to_string(n));
  EXPECT_EQ(t.recordCount(), n);
  t.refresh();
  EXPECT_EQ(t.recordCount(), n + 1);
  t.last();
  EXPECT_EQ(t.asString("Code"), "NEW");
}

TEST_F(LongTable, CountLastAndPostsInTheMiddleOfAScanSeeTheWholeTable) {
  t.open();
  walk(5);
  EXPECT_EQ(t.recordCount(), n);
  EXPECT_EQ(t.recNo(), 6);
  EXPECT_EQ(t.asString("N"), "6");
  t.next();
  EXPECT_EQ(t.asString("N"), "7");

  t.close();
  t.open();
  walk(200);
  storetest::addRow(t, {{"Code", "ADDED"}, {"N", 0}});
  // The posted row lands at the end, where insertion order puts it, even though the scan had
  // reached only row 201.
  EXPECT_EQ(t.recNo(), n + 1);  // at the end, where insertion order puts it
  EXPECT_EQ(t.recordCount(), n + 1);
  t.setRecNo(201);
  EXPECT_EQ(t.asString("N"), "201");

  t.close();
  t.open();
  walk(130);
  t.last();
  EXPECT_EQ(t.asString("Code"), "ADDED");
  EXPECT_EQ(t.recNo(), n + 1);
  EXPECT_TRUE(t.eof());

  t.close();
  t.open();
  // Jumping straight to row 6500 must read it correctly, though nothing near it has been read yet.
  t.setRecNo(6500);  // far ahead of what was read
  EXPECT_EQ(t.asString("N"), "6500");
  t.remove();
  EXPECT_EQ(t.recordCount(), n);
  // After remove, the cursor stands on the next row, so N is 6501.
  EXPECT_EQ(t.asString("N"), "6501");
}

TEST_F(LongTable, RowsReadLongAgoAreReadAgainRight) {
  t.open();
  const int code = t.fieldIndex("Code"), num = t.fieldIndex("N");
  int rows = 0;
  for (t.first(); !t.eof(); t.next()) {
    ++rows;
    ASSERT_EQ(t.asString(code), "K" + std::to_string(rows));
    ASSERT_EQ(t.asFloat(num), rows);
  }
  EXPECT_EQ(rows, n);
  // Back to rows whose values were dropped on the way, and a field not read so far.
  for (int at : {1, 129, 5000, n / 2 + 77, n}) {
    t.setRecNo(at);
    EXPECT_EQ(t.asString(num), std::to_string(at));
    EXPECT_EQ(t.asString("Id"), std::to_string(at));
  }
  for (t.last(); t.recNo() > n - 300; t.prior()) ASSERT_EQ(t.asString(code), "K" + std::to_string(t.recNo()));
}

TEST_F(LongTable, AFilterHoldsOnEveryBlock) {
  // The filter is set before open and must hold on every block read. It yields 3333 rows, from 3
  // to 9999.
  t.setFilter("N % 3 = 0");
  t.setFiltered(true);
  t.open();
  std::vector<std::string> expect;
  for (int i = 3; i <= n; i += 3) expect.push_back(std::to_string(i));
  EXPECT_EQ(column(t, "N"), expect);
  EXPECT_EQ(t.recordCount(), int(expect.size()));
}

}  // namespace
