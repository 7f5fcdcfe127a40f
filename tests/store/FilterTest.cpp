/*
 * Tests filtering and bookmarks on a cursor over a small mail table. The fixture adds four rows
 * through the cursor, one without a note, then inserts a fifth with an empty-string note through
 * RawDb, giving Ids 1 to 5. Filters are conditions that apply only while filtered is on, may use
 * named parameters, and decide both which rows the cursor shows and where it lands after an edit.
 * Bookmarks must survive reordering and new rows, but become invalid once their row is deleted.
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

class Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    file = storetest::makeTable(dir.path(), {"InBox.DAT", {autoInc("Id"), text("Sender", 20), memo("MailNote")}, {}});
    storetest::openTable(t, dir.path(), "InBox.DAT");
    storetest::addRow(t, {{"Sender", "ann"}, {"MailNote", "done"}});
    storetest::addRow(t, {{"Sender", "bob"}});
    storetest::addRow(t, {{"Sender", "ann"}, {"MailNote", "done too"}});
    storetest::addRow(t, {{"Sender", "cy"}, {"MailNote", "x"}});
    // Another program may leave an empty string rather than NULL.
    RawDb(file).exec("insert into InBox (Sender, MailNote) values ('dee', '')");
    // Makes the cursor re-read the table so the row written by RawDb is included.
    t.refresh();
  }
  TempDir dir;
  std::filesystem::path file;
  Table t;
};

TEST_F(Filter, FinishedRowFilterShowsOnlyRowsWithANote) {
  t.setFilter("MailNote Is Not NULL and MailNote <> ''");
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "2", "3", "4", "5"})) << "a filter applies only when switched on";
  t.setFiltered(true);
  // Ids 2 (no note) and 5 (empty note) both fail the condition.
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "3", "4"}));
  EXPECT_EQ(t.recordCount(), 3);
  t.setFiltered(false);
  EXPECT_EQ(t.recordCount(), 5);
}

TEST_F(Filter, ParametersAreBoundAndCanChange) {
  t.setFilter("Sender = :Who");
  t.setParam("Who", "ann");
  t.setFiltered(true);
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "3"}));
  // The leading colon is optional, and a new value re-runs the filter while it stays on.
  t.setParam(":Who", "bob");
  EXPECT_EQ(column(t, "Id"), (Strings{"2"}));
  // The quoted text is bound as a value, not spliced into the condition, so it matches no sender.
  t.setParam("Who", "x' or '1'='1");
  EXPECT_TRUE(t.isEmpty());
}

TEST_F(Filter, ARowThatNoLongerMatchesLeavesTheCursor) {
  t.setFilter("MailNote Is Not NULL and MailNote <> ''");
  t.setFiltered(true);
  t.setRecNo(2);  // Id 3
  t.edit();
  t.setString("MailNote", "");
  t.post();
  // Clearing Id 3's note makes it fail the filter, so it leaves the cursor on post.
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "4"}));
  t.setRecNo(2);
  EXPECT_EQ(t.asString("Id"), "4");

  // The last row leaving puts the cursor on the new last row.
  t.edit();
  // clear makes the note null; Id 4 was the last row, so the cursor falls back to Id 1.
  t.clear("MailNote");
  t.post();
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.asString("Id"), "1");

  // A new row joins only if it matches.
  storetest::addRow(t, {{"Sender", "eve"}});
  EXPECT_EQ(t.recordCount(), 1);
  EXPECT_EQ(t.asString("Id"), "1");
  storetest::addRow(t, {{"Sender", "fay"}, {"MailNote", "ok"}});
  EXPECT_EQ(t.asString("Sender"), "fay");
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "7"}));
  // eve's row was still written: five seeded rows plus two new ones.
  EXPECT_EQ(RawDb(file).scalar("select count(*) from InBox"), "7");
}

TEST_F(Filter, ABrokenConditionIsAnError) {
  t.setFilter("MailNote Is Not");
  // A malformed condition is reported when filtering is switched on, not when it is set.
  EXPECT_THROW(t.setFiltered(true), Error);
}

// ---- Bookmarks -------------------------------------------------------------

TEST_F(Filter, BookmarkReturnsToItsRow) {
  // Record numbers start at 1, so this is Id 3.
  t.setRecNo(3);
  Bookmark b = t.bookmark();
  EXPECT_TRUE(t.bookmarkValid(b));
  t.last();
  storetest::addRow(t, {{"Sender", "new"}});
  // Sorting by Sender reorders the rows; the bookmark must still find Id 3.
  t.setIndexFieldNames("Sender");
  t.first();
  t.gotoBookmark(b);
  EXPECT_EQ(t.asString("Id"), "3");
  EXPECT_EQ(t.recNo(), 2);  // ann(1), ann(3), bob, ...
}

TEST_F(Filter, BookmarkOfADeletedRowIsInvalid) {
  t.setRecNo(2);
  Bookmark b = t.bookmark();
  t.remove();
  EXPECT_FALSE(t.bookmarkValid(b));
  EXPECT_THROW(t.gotoBookmark(b), Error);
  // The failed goto leaves the cursor where remove put it, on Id 3.
  EXPECT_EQ(t.asString("Id"), "3");

  // Deleted by someone else: invalid once the cursor has re-read the table.
  t.setRecNo(1);
  Bookmark c = t.bookmark();
  t.last();
  Table other;
  storetest::openTable(other, dir.path(), "InBox.DAT");
  other.remove();
  t.refresh();
  EXPECT_FALSE(t.bookmarkValid(c));
  EXPECT_THROW(t.gotoBookmark(c), Error);
  // A default-constructed Bookmark is reported invalid.
  EXPECT_FALSE(t.bookmarkValid(Bookmark{}));
}

}  // namespace
