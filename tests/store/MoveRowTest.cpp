#include "store/MoveRow.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace store;
using storetest::column;
using storetest::RawDb;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// A working folder and a backup folder; the backup table spells its fields in
// other letter cases, lacks "Extra" and has a "Kept" of its own.
class MoveRow : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work);
    fs::create_directories(backup);
    source = storetest::makeTable(work, {"OutBox.DAT",
                                         {autoInc("Id"), text("Code", 10), text("Extra", 10), real("Amount"),
                                          date("Sent")},
                                         {}});
    target = storetest::makeTable(backup, {"OutBox.DAT",
                                           {autoInc("ID"), text("CODE", 10), real("amount"), date("Sent"),
                                            text("Kept", 5)},
                                           {}});
    RawDb(target).exec("insert into OutBox (CODE, amount, Kept) values ('OLD', 1, 'k')");
    Table t;
    storetest::openTable(t, work, "OutBox.DAT");
    for (auto code : {"K1", "K2", "K3"})
      storetest::addRow(t, {{"Code", code}, {"Extra", "e"}, {"Amount", 0.1 + 0.2}, {"Sent", "2026-05-04"}});
  }
  // Where the row with `code` is now: "source", "target", "both" or "none".
  std::string whereIs(const std::string& code) {
    bool inSource = RawDb(source).scalar("select count(*) from OutBox where Code = '" + code + "'") == "1";
    bool inTarget = RawDb(target).scalar("select count(*) from OutBox where CODE = '" + code + "'") == "1";
    return inSource && inTarget ? "both" : inSource ? "source" : inTarget ? "target" : "none";
  }
  TempDir dir;
  fs::path work = dir / "work";
  fs::path backup = dir / "backup";
  fs::path source, target;
};

TEST_F(MoveRow, CopiesMatchingFieldsDeletesTheRowAndStandsOnTheNext) {
  Table t;
  storetest::openTable(t, work, "OutBox.DAT");
  t.setRecNo(2);
  moveCurrentRow(t, target);
  EXPECT_EQ(t.asString("Code"), "K3");
  EXPECT_EQ(t.recordCount(), 2);
  EXPECT_EQ(whereIs("K2"), "target");
  RawDb raw(target);
  EXPECT_EQ(raw.rows("select CODE, amount, Sent, Kept from OutBox where CODE = 'K2'"),
            (std::vector<Strings>{{"K2", "0.3", "2026-05-04", "<null>"}}));
  EXPECT_EQ(raw.scalar("select amount = 0.1 + 0.2 from OutBox where CODE = 'K2'"), "1");
  // A fresh number in the backup, not the one the row had.
  EXPECT_EQ(raw.scalar("select ID from OutBox where CODE = 'K2'"), "2");

  moveCurrentRow(t, target);
  EXPECT_EQ(t.asString("Code"), "K1") << "after the last row goes, the new last row";
  EXPECT_EQ(column(t, "Code"), (Strings{"K1"}));
  EXPECT_EQ(RawDb(source).scalar("select group_concat(Code) from OutBox"), "K1");
}

TEST_F(MoveRow, PostsAPendingEditFirst) {
  Table t;
  storetest::openTable(t, work, "OutBox.DAT");
  t.edit();
  t.setString("Code", "K1b");
  moveCurrentRow(t, target);
  EXPECT_EQ(whereIs("K1b"), "target");
  EXPECT_EQ(whereIs("K1"), "none");
}

TEST_F(MoveRow, FailuresLeaveTheRowWhereItWas) {
  Table t;
  storetest::openTable(t, work, "OutBox.DAT");
  EXPECT_THROW(moveCurrentRow(t, backup / "Missing.DAT"), Error);
  EXPECT_EQ(whereIs("K1"), "source");

  // Gone already, removed by someone else.
  RawDb(source).exec("delete from OutBox where Code = 'K1'");
  EXPECT_THROW(moveCurrentRow(t, target), Error);
  EXPECT_EQ(whereIs("K1"), "none");
  EXPECT_EQ(RawDb(target).scalar("select count(*) from OutBox"), "1");

  Table empty;
  TempDir other;
  storetest::makeTable(other.path(), {"OutBox.DAT", {text("Code", 10)}, {}});
  storetest::openTable(empty, other.path(), "OutBox.DAT");
  EXPECT_THROW(moveCurrentRow(empty, target), Error);
}

// The move is run in a child process that dies at a chosen point; whatever
// the point, the row is afterwards in exactly one of the two files.
TEST_F(MoveRow, ACrashAtAnyPointLeavesTheRowInExactlyOnePlace) {
  struct Case {
    const char* point;
    const char* expected;
  };
  const Case cases[] = {{"move:copied", "source"}, {"move:deleted", "source"}, {"move:committed", "target"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.point);
    std::string code = whereIs("K1") == "source" ? "K1" : whereIs("K2") == "source" ? "K2" : "K3";
    fflush(nullptr);
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      try {
        std::string point = c.point;
        store::testing::setCrashPoint([point](std::string_view where) {
          if (where == point) _exit(0);
        });
        Table t;
        storetest::openTable(t, work, "OutBox.DAT");
        if (!t.locate("Code", {code})) _exit(2);
        moveCurrentRow(t, target);
      } catch (...) {
        _exit(3);
      }
      _exit(4);  // the crash point was never reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(whereIs(code), c.expected);
    // Both files are whole and the cursor's engine opens them again.
    EXPECT_EQ(RawDb(source).scalar("pragma integrity_check"), "ok");
    EXPECT_EQ(RawDb(target).scalar("pragma integrity_check"), "ok");
    Table s, b;
    storetest::openTable(s, work, "OutBox.DAT");
    storetest::openTable(b, backup, "OutBox.DAT");
    EXPECT_EQ(s.recordCount() + b.recordCount(), 4);
  }
  EXPECT_EQ(whereIs("K1"), "target");
  EXPECT_EQ(whereIs("K2"), "source");
}

}  // namespace
