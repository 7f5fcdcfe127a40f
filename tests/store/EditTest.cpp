/*
 * Checks how the store Table edits rows in one file inside a temporary directory: the Insert, Edit
 * and Browse states, cancel, post, remove, required fields, key violations and event handlers.
 * Tests change rows through the Table and then compare them with fileRows, which reads the file
 * through a separate RawDb connection. This proves what actually reached the file, and not just
 * what the cursor shows. Where a second Table is opened on the same file, the tests check what
 * happens when two cursors write to it.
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

// Code is the required field and U_Code the unique index that the required-field and key-violation
// tests depend on.
TableDef partDef() {
  return {"Part.DAT",
          {autoInc("Id"), text("Code", 10, true), text("Name", 20), real("Qty")},
          {{"U_Code", {"Code"}, true, false}}};
}

class Edit : public ::testing::Test {
 protected:
  void SetUp() override {
    file = storetest::makeTable(dir.path(), partDef());
    storetest::openTable(t, dir.path(), "Part.DAT");
  }
  void fill(std::vector<std::string> codes) {
    for (auto& c : codes) storetest::addRow(t, {{"Code", c}, {"Name", "name " + c}, {"Qty", 1}});
  }
  // Reads Code|Name|Qty through its own connection in Id order. Reals appear as "1.0" and nulls as
  // "<null>".
  std::string fileRows() {
    std::string out;
    for (auto& r : RawDb(file).rows("select Code, Name, Qty from Part order by Id"))
      out += r[0] + "|" + r[1] + "|" + r[2] + ";";
    return out;
  }
  TempDir dir;
  std::filesystem::path file;
  Table t;
};

TEST_F(Edit, CancelOfAnInsertReturnsToThePreviousRow) {
  fill({"A", "B", "C"});
  t.setRecNo(2);
  t.append();
  EXPECT_EQ(t.state(), State::Insert);
  // A pending append has no row number, so recNo is 0 until the row is posted.
  EXPECT_EQ(t.recNo(), 0);
  t.setString("Code", "D");
  t.cancel();
  EXPECT_EQ(t.state(), State::Browse);
  // Cancelling the append puts the cursor back on the row it left, row 2 ("B"), and writes
  // nothing.
  EXPECT_EQ(t.recNo(), 2);
  EXPECT_EQ(t.asString("Code"), "B");
  EXPECT_EQ(t.recordCount(), 3);
  EXPECT_EQ(RawDb(file).scalar("select count(*) from Part"), "3");
}

TEST_F(Edit, CancelOfAnEditRestoresTheValues) {
  fill({"A", "B"});
  t.first();
  t.edit();
  t.setString("Name", "changed");
  t.setFloat("Qty", 9);
  EXPECT_EQ(t.asString("Name"), "changed");
  EXPECT_TRUE(t.modified());
  t.cancel();
  EXPECT_EQ(t.asString("Name"), "name A");
  EXPECT_EQ(t.asFloat("Qty"), 1);
  EXPECT_FALSE(t.modified());
  EXPECT_EQ(fileRows(), "A|name A|1.0;B|name B|1.0;");
}

// Two cursors edit different fields of the same row. The row ends with both changes only because
// each post writes just its changed fields. If a whole row were written, the second post would put
// Name back to "name A".
TEST_F(Edit, PostOfAnEditWritesOnlyTheChangedFields) {
  fill({"A"});
  Table other;
  storetest::openTable(other, dir.path(), "Part.DAT");
  t.edit();
  other.edit();
  t.setString("Name", "from t");
  other.setFloat("Qty", 5);
  t.post();
  other.post();
  EXPECT_EQ(fileRows(), "A|from t|5.0;");
}

TEST_F(Edit, ARowDeletedByAnotherCursorCannotBePosted) {
  fill({"A", "B"});
  Table other;
  storetest::openTable(other, dir.path(), "Part.DAT");
  t.first();
  t.edit();
  other.first();
  other.remove();
  t.setString("Name", "too late");
  // The post fails and the row stays in Edit, so the edit is not lost.
  EXPECT_THROW(t.post(), Error);
  EXPECT_EQ(t.state(), State::Edit);
  EXPECT_EQ(fileRows(), "B|name B|1.0;");
}

// Each case uses its own directory. After a remove, the cursor stands on the next row, or on the
// new last row when the last row was deleted: removing row 4 of A–D leaves the cursor on C.
TEST_F(Edit, DeleteStandsOnTheNextRowOrTheNewLast) {
  struct Case {
    int at;
    std::string current;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {1, "B", {"B", "C", "D"}},
      {2, "C", {"A", "C", "D"}},
      {4, "C", {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    TempDir d;
    storetest::makeTable(d.path(), partDef());
    Table p;
    storetest::openTable(p, d.path(), "Part.DAT");
    for (auto code : {"A", "B", "C", "D"}) storetest::addRow(p, {{"Code", code}});
    p.setRecNo(c.at);
    p.remove();
    EXPECT_EQ(p.asString("Code"), c.current);
    EXPECT_EQ(p.recordCount(), 3);
    EXPECT_FALSE(p.eof());
    EXPECT_EQ(column(p, "Code"), c.left);
  }
}

// Removing from an empty table throws.
TEST_F(Edit, DeletingTheOnlyRowLeavesAnEmptyTableAndDeletingAgainFails) {
  fill({"A"});
  t.remove();
  EXPECT_TRUE(t.isEmpty());
  EXPECT_TRUE(t.bof());
  EXPECT_TRUE(t.eof());
  EXPECT_THROW(t.remove(), Error);
  EXPECT_EQ(RawDb(file).scalar("select count(*) from Part"), "0");
}

TEST_F(Edit, NavigationWhileEditingPostsFirst) {
  fill({"A", "B", "C"});
  t.first();
  t.edit();
  t.setString("Name", "edited");
  t.next();
  EXPECT_EQ(t.state(), State::Browse);
  EXPECT_EQ(t.asString("Code"), "B");
  t.append();
  t.setString("Code", "Z");
  t.first();
  EXPECT_EQ(t.state(), State::Browse);
  // Moving while editing posts first. The appended Z row keeps null Name and Qty, because only
  // Code was set.
  EXPECT_EQ(fileRows(), "A|edited|1.0;B|name B|1.0;C|name C|1.0;Z|<null>|<null>;");
}

TEST_F(Edit, RequiredFieldMustHaveAValue) {
  fill({"A"});
  std::string before = fileRows();
  t.append();
  t.setString("Name", "no code");
  try {
    t.post();
    FAIL() << "posted without a code";
  } catch (const Error& e) {
    // The Error names the field in field() as well as in its message.
    EXPECT_EQ(e.field(), "Code");
    EXPECT_NE(std::string(e.what()).find("Code"), std::string::npos);
  }
  // After a refused post the row stays in Insert, so the user can fix Code and post again.
  EXPECT_EQ(t.state(), State::Insert);
  EXPECT_EQ(fileRows(), before);
  t.setString("Code", "B");
  t.post();
  EXPECT_EQ(t.state(), State::Browse);
  EXPECT_EQ(t.asString("Code"), "B");

  // Emptying it in an edit is refused the same way.
  t.edit();
  t.setString("Code", "");
  EXPECT_THROW(t.post(), Error);
  EXPECT_EQ(t.state(), State::Edit);
  t.cancel();
  // Cancelling the refused edit leaves the B row posted earlier untouched.
  EXPECT_EQ(fileRows(), before + "B|no code|<null>;");
}

TEST_F(Edit, DuplicateUniqueKeyIsAKeyViolation) {
  fill({"A", "B"});
  std::string before = fileRows();
  t.append();
  t.setString("Code", "A");
  try {
    t.post();
    FAIL() << "posted a duplicate";
  } catch (const Error& e) {
    // A duplicate on U_Code is reported as a key violation, and the message names the table.
    EXPECT_NE(std::string(e.what()).find("Key violation"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Part"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t.state(), State::Insert);
  // The refused insert is still pending and is not counted.
  EXPECT_EQ(t.recordCount(), 2);
  t.setString("Code", "C");
  t.post();

  t.first();
  t.edit();
  t.setString("Code", "B");
  try {
    t.post();
    FAIL() << "posted a duplicate";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("Key violation"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t.state(), State::Edit);
  t.cancel();
  EXPECT_EQ(fileRows(), before + "C|<null>|<null>;");
  EXPECT_EQ(column(t, "Code"), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(Edit, EditingAClosedOrBrowsingTableIsRefused) {
  fill({"A"});
  // Setting a field while browsing throws. On a closed table, append and edit throw as well.
  EXPECT_THROW(t.setString("Name", "x"), Error);
  t.close();
  EXPECT_THROW(t.append(), Error);
  EXPECT_THROW(t.edit(), Error);
}

// ---- Events --------------------------------------------------------------

TEST_F(Edit, BeforePostMaySetFields) {
  // beforePost runs before anything is written, so the field it sets is saved in the same post.
  t.beforePost = [](Table& x) { x.setString("Name", "stamped " + x.asString("Code")); };
  fill({"A"});
  t.edit();
  t.setString("Code", "A2");
  t.post();
  EXPECT_EQ(fileRows(), "A2|stamped A2|1.0;");
}

TEST_F(Edit, AFailingBeforePostLeavesTheRowUnwritten) {
  fill({"A"});
  std::string before = fileRows();
  t.beforePost = [](Table& x) { throw Error(x.label(), "Name", "Name is not good enough"); };
  t.edit();
  t.setString("Name", "x");
  EXPECT_THROW(t.post(), Error);
  EXPECT_EQ(t.state(), State::Edit);
  // append first tries to post the pending edit. That post fails, so append throws and the state
  // stays Edit.
  EXPECT_THROW(t.append(), Error);  // posting the pending edit first fails the same way
  EXPECT_EQ(t.state(), State::Edit);
  t.cancel();
  t.append();
  t.setString("Code", "B");
  EXPECT_THROW(t.post(), Error);
  EXPECT_EQ(t.state(), State::Insert);
  EXPECT_EQ(fileRows(), before);
  // Once the handler is cleared, the pending insert posts normally.
  t.beforePost = nullptr;
  t.post();
  EXPECT_EQ(t.state(), State::Browse);
}

TEST_F(Edit, AbortInBeforeDeleteKeepsTheRow) {
  fill({"A", "B"});
  t.first();
  int after = 0;
  t.beforeDelete = [](Table&) { throw Abort(); };
  t.afterDelete = [&](Table&) { ++after; };
  // An Abort thrown from beforeDelete reaches the caller. afterDelete does not run and the row
  // stays in both the cursor and the file.
  EXPECT_THROW(t.remove(), Abort);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_EQ(t.asString("Code"), "A");
  EXPECT_EQ(RawDb(file).scalar("select count(*) from Part"), "2");
}

// Handlers may use the cursor that called them.
TEST_F(Edit, AfterDeleteMayDeleteAgain) {
  fill({"A", "A+", "B"});
  // After A is removed, the cursor stands on A+, so the handler removes it too. On B the handler
  // does nothing, and the nested deletes stop.
  t.afterDelete = [](Table& x) {
    if (x.asString("Code") == "A+") x.remove();
  };
  t.first();
  t.remove();
  EXPECT_EQ(column(t, "Code"), (std::vector<std::string>{"B"}));
  EXPECT_EQ(fileRows(), "B|name B|1.0;");
}

TEST_F(Edit, AfterEventsRunOncePerOperation) {
  int posts = 0, deletes = 0, news = 0;
  std::string postedCode;
  t.afterPost = [&](Table& x) {
    ++posts;
    postedCode = x.asString("Code");
    EXPECT_EQ(x.state(), State::Browse);
  };
  t.afterDelete = [&](Table&) { ++deletes; };
  t.onNewRecord = [&](Table& x) {
    ++news;
    x.setString("Name", "default");
  };
  t.append();
  EXPECT_EQ(news, 1);
  EXPECT_EQ(t.asString("Name"), "default");
  t.setString("Code", "A");
  t.post();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(postedCode, "A");
  // With no pending change, post fires no event.
  t.post();  // nothing pending: no event
  EXPECT_EQ(posts, 1);
  t.edit();
  t.setFloat("Qty", 3);
  t.next();  // posts on the way
  EXPECT_EQ(posts, 2);
  // next could not move past the only row, so remove deletes A and afterDelete runs once.
  t.remove();
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(news, 1);
  EXPECT_EQ(fileRows(), "");
}

TEST_F(Edit, AFailingOnNewRecordCancelsTheAppend) {
  fill({"A"});
  t.onNewRecord = [](Table&) { throw Abort(); };
  // A throw from onNewRecord cancels the append. The cursor returns to Browse on row A.
  EXPECT_THROW(t.append(), Abort);
  EXPECT_EQ(t.state(), State::Browse);
  EXPECT_EQ(t.asString("Code"), "A");
}

}  // namespace
