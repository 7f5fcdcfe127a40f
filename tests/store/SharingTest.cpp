/*
 * Checks how several cursors, connections and outside programs share one table file. The fixture
 * lowers the engine's busy timeout so lock failures show quickly, restores it in TearDown, fills
 * Stock.DAT with 400 rows K1001 to K1400 whose Qty equals their number, and opens cursor a in
 * I_Code order. Tests cover refresh after others' changes, a cursor never blocking an outside
 * writer even mid-edit or from inside event handlers, failures against a file locked exclusively
 * by another connection leaving the cursor unchanged, and transactions on the cursor's connection
 * committing or rolling back together.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/Connection.h"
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

// Several cursors, connections and programs on one file.
class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    oldTimeout = busyTimeout();
    // The value previously set is saved first so TearDown can put it back for other tests.
    setBusyTimeout(200);
    file = storetest::makeTable(dir.path(),
                                {"Stock.DAT", {autoInc("Id"), text("Code", 10), real("Qty")}, {{"I_Code", {"Code"}}}});
    {
      RawDb raw(file);
      // One transaction makes the 400 inserts a single write.
      raw.exec("begin");
      for (int i = 1; i <= 400; ++i)
        raw.exec("insert into Stock (Code, Qty) values ('K" + std::to_string(1000 + i) + "', " + std::to_string(i) + ")");
      raw.exec("commit");
    }
    a.setIndexName("I_Code");
    storetest::openTable(a, dir.path(), "Stock.DAT");
  }
  void TearDown() override { setBusyTimeout(oldTimeout); }
  int oldTimeout = 0;
  TempDir dir;
  std::filesystem::path file;
  Table a;
};

TEST_F(Sharing, PostsOfOneCursorShowInAnotherAfterRefreshAtTheSameRow) {
  Table b;
  storetest::openTable(b, dir.path(), "Stock.DAT");
  a.setRecNo(200);
  ASSERT_EQ(a.asString("Code"), "K1200");
  // K0001 sorts before every K1xxx row in a's Code order, so a's K1200 moves from record 200 to
  // 201 once refreshed.
  storetest::addRow(b, {{"Code", "K0001"}, {"Qty", -1}});
  b.first();
  b.edit();
  b.setFloat("Qty", 111);
  b.post();
  // b is in insertion order, so record 1 is K1001 and record 300 is K1300; with one row added and
  // one removed the count stays 400.
  b.setRecNo(300);
  b.remove();

  // Before refresh, a still shows the rows it had read.
  EXPECT_EQ(a.recordCount(), 400);
  a.refresh();
  EXPECT_EQ(a.recordCount(), 400);
  EXPECT_EQ(a.asString("Code"), "K1200") << "refresh keeps the cursor on its row";
  EXPECT_EQ(a.recNo(), 201);
  a.first();
  EXPECT_EQ(a.asString("Code"), "K0001");
  a.next();
  EXPECT_EQ(a.asFloat("Qty"), 111);
}

TEST_F(Sharing, RefreshAfterTheCurrentRowWasDeletedStaysNearIt) {
  a.setRecNo(10);
  RawDb(file).exec("delete from Stock where Code = 'K1010'");
  a.refresh();
  // The deleted K1010 was record 10, so the cursor lands on the row that moved into its place,
  // K1011.
  EXPECT_EQ(a.recNo(), 10);
  EXPECT_EQ(a.asString("Code"), "K1011");
}

// The cursor stands mid-table with rows read; another program must still be
// able to write without waiting (its busy timeout is 0).
TEST_F(Sharing, AnOpenCursorNeverBlocksAnotherWriter) {
  // 250 plus 20 steps forward and one back is record 269, K1269.
  a.setRecNo(250);
  for (int i = 0; i < 20; ++i) a.next();
  a.prior();
  ASSERT_EQ(a.asString("Code"), "K1269");
  ASSERT_TRUE(a.locate("Code", {"K1300"}));
  // The insert of K9999 and delete of K1001 below leave the count at 400 after refresh.
  EXPECT_EQ(a.lookup("Code", {"K1301"}, "Qty"), Value(301.0));
  RawDb raw(file);
  EXPECT_EQ(raw.tryExec("insert into Stock (Code, Qty) values ('K9999', 1)"), SQLITE_OK) << sqlite3_errmsg(raw.handle());
  EXPECT_EQ(raw.tryExec("update Stock set Qty = 0 where Code = 'K1300'"), SQLITE_OK) << sqlite3_errmsg(raw.handle());
  EXPECT_EQ(raw.tryExec("delete from Stock where Code = 'K1001'"), SQLITE_OK) << sqlite3_errmsg(raw.handle());
  // Even with an edit pending, the outside writer must get in.
  a.edit();
  a.setFloat("Qty", 5);
  EXPECT_EQ(raw.tryExec("update Stock set Qty = 7 where Code = 'K1002'"), SQLITE_OK) << sqlite3_errmsg(raw.handle());
  a.post();
  EXPECT_EQ(raw.tryExec("update Stock set Qty = 8 where Code = 'K1002'"), SQLITE_OK) << sqlite3_errmsg(raw.handle());
  a.refresh();
  EXPECT_EQ(a.asString("Code"), "K1300");
  // a's posted 5 replaces the 0 the outside writer set earlier on K1300.
  EXPECT_EQ(a.asFloat("Qty"), 5);
  EXPECT_EQ(a.recordCount(), 400);
}

// Handlers run in the middle of engine calls; whatever they write through
// another connection must not find the file held by the cursor.
TEST_F(Sharing, HandlersMayWriteTheFileThroughAnotherConnection) {
  RawDb raw(file);
  int fails = 0;
  // The same handler runs on every scroll, post and delete, each time trying a write through the
  // second connection.
  a.afterScroll = [&](Table&) {
    if (raw.tryExec("update Stock set Qty = Qty + 1 where Code = 'K1001'") != SQLITE_OK) ++fails;
  };
  a.afterPost = a.afterScroll;
  a.afterDelete = a.afterScroll;
  a.next();
  ASSERT_TRUE(a.locate("Code", {"K1100"}));
  a.gotoBookmark(a.bookmark());
  a.edit();
  a.setFloat("Qty", 1);
  a.post();
  a.remove();
  storetest::addRow(a, {{"Code", "K0000"}});
  EXPECT_EQ(fails, 0);
}

TEST_F(Sharing, PostIntoAFileLockedByAnotherProgramFailsAndKeepsTheEdit) {
  a.setRecNo(5);
  a.edit();
  a.setFloat("Qty", 55);
  RawDb locker(file);
  // An exclusive transaction on another connection keeps the engine from writing, and with the
  // short busy timeout the post fails quickly.
  locker.exec("BEGIN EXCLUSIVE");
  try {
    a.post();
    FAIL() << "posted into a locked file";
  } catch (const Error& e) {
    // The message names both the lock and the table.
    EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Stock"), std::string::npos) << e.what();
  }
  // A failed post keeps the cursor in Edit with the typed value, so it can be retried.
  EXPECT_EQ(a.state(), State::Edit);
  EXPECT_EQ(a.asFloat("Qty"), 55);

  a.cancel();
  a.append();
  a.setString("Code", "K0000");
  EXPECT_THROW(a.post(), Error);
  EXPECT_EQ(a.state(), State::Insert);
  locker.exec("COMMIT");

  a.post();
  EXPECT_EQ(a.state(), State::Browse);
  // K0000 sorts first in I_Code order; record 6 after it is K1005.
  EXPECT_EQ(a.recNo(), 1);
  a.setRecNo(6);
  a.edit();
  a.setFloat("Qty", 55);
  a.post();
  // SQLite renders the stored real 55 as "55.0".
  EXPECT_EQ(RawDb(file).scalar("select Qty from Stock where Code = 'K1005'"), "55.0");
}

TEST_F(Sharing, ReadsAndDeletesAgainstALockedFileFailAndLeaveTheCursorAsItWas) {
  a.setRecNo(7);
  RawDb locker(file);
  locker.exec("BEGIN EXCLUSIVE");
  // The failed refresh keeps the rows already read, the record number and the bookmark; rowid 7 is
  // K1007.
  EXPECT_THROW(a.refresh(), Error);
  EXPECT_EQ(a.recordCount(), 400);
  EXPECT_EQ(a.recNo(), 7);
  EXPECT_EQ(a.bookmark().rowid, 7);
  EXPECT_THROW(a.remove(), Error);
  EXPECT_EQ(a.recordCount(), 400);
  locker.exec("COMMIT");
  EXPECT_EQ(a.asString("Code"), "K1007");
  a.refresh();
  // Removing K1007 leaves the cursor on the next row by code.
  a.remove();
  EXPECT_EQ(a.asString("Code"), "K1008");
  EXPECT_EQ(RawDb(file).scalar("select count(*) from Stock"), "399");
}

// ---- Transactions ---------------------------------------------------------

TEST_F(Sharing, PostsInsideATransactionAreCommittedTogether) {
  RawDb reader(file);
  {
    // Posts made through a's connection inside tx stay invisible to the other connection until
    // commit.
    Transaction tx(a.connection());
    storetest::addRow(a, {{"Code", "T1"}});
    // T1 sorts after every K row, so record 1 is still K1001, which gets Qty -5; with T1 and T2
    // that makes three matching rows.
    a.setRecNo(1);
    a.edit();
    a.setFloat("Qty", -5);
    a.post();
    storetest::addRow(a, {{"Code", "T2"}});
    EXPECT_EQ(reader.scalar("select count(*) from Stock where Code like 'T%' or Qty = -5"), "0");
    tx.commit();
  }
  EXPECT_EQ(reader.scalar("select count(*) from Stock where Code like 'T%' or Qty = -5"), "3");
}

TEST_F(Sharing, WithoutCommitNothingRemains) {
  a.setRecNo(3);
  {
    // tx ends without commit, so the added row, the delete of K1001 and the edit of the next row
    // are all rolled back.
    Transaction tx(a.connection());
    storetest::addRow(a, {{"Code", "T1"}});
    a.first();
    a.remove();
    a.edit();
    a.setFloat("Qty", -5);
    a.post();
  }
  a.refresh();
  EXPECT_EQ(a.recordCount(), 400);
  EXPECT_EQ(column(a, "Code").front(), "K1001");
  RawDb reader(file);
  EXPECT_EQ(reader.scalar("select count(*) from Stock where Code like 'T%' or Qty = -5"), "0");
  // The file is not left inside a transaction: another writer gets in.
  EXPECT_EQ(reader.tryExec("delete from Stock where Code = 'K1400'"), SQLITE_OK);
}

}  // namespace
