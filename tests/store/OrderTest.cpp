/*
 * Checks that a table cursor orders its rows by a named index, by a list of index field names, or
 * by the primary index when nothing is chosen, whether the order is set before or after open.
 * Unknown names must throw and leave the cursor usable. The fixture fills Ord.DAT in an order that
 * matches none of its indexes, so each index gives a different row sequence. A randomized test
 * runs appends, edits, deletes and moves on cursors set up five ways, and after each step compares
 * the cursor's own row list, current row and record number with a freshly opened cursor.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "store/Error.h"
#include "store/Query.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

using namespace store;
using storetest::column;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// I_Code sorts by Code and then Amount, so rows with equal codes still have a fixed order.
TableDef ordDef() {
  return {"Ord.DAT",
          {autoInc("Id"), text("Code", 6), real("Amount"), text("Tag", 4)},
          {{"I_Code", {"Code", "Amount"}}, {"I_Amount", {"Amount"}}, {"I_Tag", {"Tag"}}}};
}

class Order : public ::testing::Test {
 protected:
  void SetUp() override {
    storetest::makeTable(dir.path(), ordDef());
    // Ids 1 to 4 follow insertion, so every order below can be read as a sequence of Ids.
    storetest::openTable(t, dir.path(), "Ord.DAT");
    // Insertion order differs from every index order.
    for (auto [code, amount, tag] : {std::tuple{"c", 2.0, "x"}, {"a", 3.0, "z"}, {"b", 1.0, "y"}, {"a", -1.0, "w"}})
      storetest::addRow(t, {{"Code", code}, {"Amount", amount}, {"Tag", tag}});
  }
  TempDir dir;
  Table t;
};

TEST_F(Order, NamedIndexOrdersTheCursor) {
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "2", "3", "4"}));
  t.setIndexName("I_Code");
  // Code then Amount: (a,-1) is Id 4, (a,3) is Id 2, then b is Id 3 and c is Id 1.
  EXPECT_EQ(column(t, "Id"), (Strings{"4", "2", "3", "1"}));
  // The index name is matched regardless of letter case; by Amount, -1, 1, 2 and 3 give Ids 4, 3,
  // 1, 2.
  t.setIndexName("i_amount");
  EXPECT_EQ(column(t, "Id"), (Strings{"4", "3", "1", "2"}));
  // An empty name returns to insertion order.
  t.setIndexName("");
  EXPECT_EQ(column(t, "Id"), (Strings{"1", "2", "3", "4"}));
}

TEST_F(Order, IndexFieldNamesOrderTheCursor) {
  // Tags w, x, y, z belong to Ids 4, 1, 3, 2.
  t.setIndexFieldNames("Tag");
  EXPECT_EQ(column(t, "Id"), (Strings{"4", "1", "3", "2"}));
  // Names are separated by ';' and matched in any case; the two "a" rows are split by tag, w (Id
  // 4) before z (Id 2).
  t.setIndexFieldNames("code;TAG");
  EXPECT_EQ(column(t, "Id"), (Strings{"4", "2", "3", "1"}));
}

TEST_F(Order, OrderChosenBeforeOpenApplies) {
  Table u;
  u.setIndexName("I_Amount");
  storetest::openTable(u, dir.path(), "Ord.DAT");
  EXPECT_EQ(column(u, "Id"), (Strings{"4", "3", "1", "2"}));
  Table v;
  v.setIndexFieldNames("Tag");
  storetest::openTable(v, dir.path(), "Ord.DAT");
  EXPECT_EQ(column(v, "Id"), (Strings{"4", "1", "3", "2"}));
}

// After both failures the cursor keeps the I_Code order and stays on record 2, which in that order
// is Id 2.
TEST_F(Order, UnknownIndexOrFieldIsAnErrorAndTheCursorStaysUsable) {
  t.setIndexName("I_Code");
  t.setRecNo(2);
  EXPECT_THROW(t.setIndexName("I_Nothing"), Error);
  EXPECT_THROW(t.setIndexFieldNames("Nothing"), Error);
  EXPECT_EQ(t.asString("Id"), "2");
  EXPECT_EQ(column(t, "Id"), (Strings{"4", "2", "3", "1"}));

  Table u;
  // An unknown index chosen before open makes open itself throw, and the cursor is left inactive.
  u.setIndexName("I_Nothing");
  EXPECT_THROW(storetest::openTable(u, dir.path(), "Ord.DAT"), Error);
  EXPECT_FALSE(u.active());
}

TEST(OrderPrimary, PrimaryIndexIsTheDefaultOrder) {
  TempDir dir;
  storetest::makeTable(dir.path(), {"Key.DAT",
                                    {text("Code", 6), text("Line", 3), real("Qty")},
                                    {{"I_Qty", {"Qty"}}, {"PRIMARY", {"Code", "Line"}, true, true}}});
  Table t;
  storetest::openTable(t, dir.path(), "Key.DAT");
  for (auto [code, line] : {std::pair{"B", "2"}, {"A", "9"}, {"B", "1"}, {"A", "10"}})
    storetest::addRow(t, {{"Code", code}, {"Line", line}, {"Qty", 1}});
  // Line is a text field, so "10" sorts before "9"; by Code and Line the rows come as A/10, A/9,
  // B/1, B/2.
  EXPECT_EQ(column(t, "Line"), (Strings{"10", "9", "1", "2"}));
  Table fresh;
  storetest::openTable(fresh, dir.path(), "Key.DAT");
  EXPECT_EQ(column(fresh, "Line"), (Strings{"10", "9", "1", "2"}));
}

// ---- The cursor's own bookkeeping against a freshly read table -----------

struct OrderSetup {
  const char* name;
  // Builds a new cursor on a folder, so the test can open an identically set up fresh cursor after
  // every step.
  std::function<std::unique_ptr<Table>(const std::filesystem::path&)> open;
};

std::unique_ptr<Table> openPlain(const std::filesystem::path& dir, std::function<void(Table&)> setUp) {
  auto t = std::make_unique<Table>();
  // The order and filter are applied before open, as a fresh cursor must get them too.
  setUp(*t);
  storetest::openTable(*t, dir, "Ord.DAT");
  return t;
}

std::unique_ptr<Table> openQuery(const std::filesystem::path& dir, const std::string& sql) {
  auto q = std::make_unique<Query>();
  q->setSql(sql);
  q->setDatabaseFolder(dir);
  q->open();
  // The Query is handed back through a Table pointer, so the loop drives both kinds of cursor the
  // same way.
  return q;
}

const OrderSetup kSetups[] = {
    {"insertion order", [](auto& d) { return openPlain(d, [](Table&) {}); }},
    {"index on two fields", [](auto& d) { return openPlain(d, [](Table& t) { t.setIndexName("I_Code"); }); }},
    {"index field names", [](auto& d) { return openPlain(d, [](Table& t) { t.setIndexFieldNames("Tag;Amount"); }); }},
    {"filtered index",
     [](auto& d) {
       return openPlain(d, [](Table& t) {
         t.setIndexName("I_Amount");
         // Edits can move a row in or out of this filter, so it must appear or vanish in both
         // cursors alike.
         t.setFilter("Amount >= 0 or Amount is null");
         t.setFiltered(true);
       });
     }},
    {"descending query",
     [](auto& d) { return openQuery(d, "select * from Ord where Tag <> 'q' or Tag is null order by Code desc, Amount"); }},
};

TEST(OrderRandom, CursorMatchesAFreshCursorAfterEveryChange) {
  for (const auto& setup : kSetups) {
    SCOPED_TRACE(setup.name);
    TempDir dir;
    storetest::makeTable(dir.path(), ordDef());
    auto t = setup.open(dir.path());

    // A fixed seed makes every run replay the same 300 steps; pick(n) returns a value from 0 to
    // n-1.
    std::mt19937 rng(20240611);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    // Empty text, letter-case pairs, a trailing space, a non-ASCII character and null test how the
    // order treats unusual keys.
    const Value codes[] = {"", "a", "A", "b", "ab", "B", "a ", "中", "z9", Value()};
    const Value amounts[] = {-1.5, 0.0, 2.0, 2.5, 1e9, Value()};
    const Value tags[] = {"", "q", "r", "s", Value()};
    auto setRandomField = [&] {
      switch (pick(3)) {
        case 0: t->setValue("Code", codes[pick(10)]); break;
        case 1: t->setValue("Amount", amounts[pick(6)]); break;
        default: t->setValue("Tag", tags[pick(5)]); break;
      }
    };

    int appends = 0;
    for (int step = 0; step < 300; ++step) {
      std::string what;
      std::string posted;  // the row the cursor must stand on, if it is shown
      // Values 0 to 3 append (also whenever the cursor is empty), 4 to 6 edit, 7 deletes, 8 and 9
      // move.
      int op = pick(10);
      if (op < 4 || t->isEmpty()) {
        what = "append";
        t->append();
        for (int i = 0; i < 3; ++i) setRandomField();
        t->post();
        posted = std::to_string(++appends);  // auto-increment numbers are never reused
      } else if (op < 7) {
        what = "edit";
        std::string id = t->asString("Id");
        t->edit();
        setRandomField();
        if (pick(2)) setRandomField();
        if (pick(2)) {
          t->post();
          posted = id;
        } else {
          // No row is recorded as posted here, as the move may leave the cursor on another row.
          t->moveBy(pick(5) - 2);  // posts on the way
        }
      } else if (op < 8) {
        what = "delete";
        t->remove();
      } else {
        what = "move";
        t->moveBy(pick(11) - 5);
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
      // Every operation, including the implicit post in moveBy, must finish back in Browse state.
      ASSERT_EQ(t->state(), State::Browse);

      // column() walks the whole cursor, so the current Id and record number are saved first and
      // restored afterwards.
      std::string current = t->asString("Id");
      int recNo = t->recNo();
      Strings mine = column(*t, "Id");
      t->setRecNo(recNo);

      auto fresh = setup.open(dir.path());
      Strings theirs = column(*fresh, "Id");
      ASSERT_EQ(mine, theirs);
      ASSERT_EQ(int(mine.size()), t->recordCount());
      // An empty cursor reports record number 0, otherwise numbers start at 1.
      if (mine.empty()) {
        EXPECT_EQ(recNo, 0);
      } else {
        ASSERT_GE(recNo, 1);
        EXPECT_EQ(mine[size_t(recNo - 1)], current);
      }
      // A posted row can fall outside the filter or the query's where clause; only when the fresh
      // cursor shows it must the cursor stand on it.
      if (!posted.empty() && std::find(theirs.begin(), theirs.end(), posted) != theirs.end()) {
        EXPECT_EQ(current, posted);
      }
    }
  }
}

// After a post the cursor stands on the posted row wherever the order puts it.
TEST_F(Order, PostedRowIsCurrentAtItsPlace) {
  // The new row (b, 0.5) sorts after both "a" rows and before (b, 1), giving order 4, 2, 5, 3, 1
  // and record 3; then the first row, Id 4, renamed "zz", moves to the end as record 5.
  t.setIndexName("I_Code");
  t.append();
  t.setString("Code", "b");
  t.setFloat("Amount", 0.5);
  t.post();
  EXPECT_EQ(t.asString("Id"), "5");
  EXPECT_EQ(t.recNo(), 3);
  t.first();
  t.edit();
  t.setString("Code", "zz");
  t.post();
  EXPECT_EQ(t.asString("Id"), "4");
  EXPECT_EQ(t.recNo(), 5);
  EXPECT_EQ(column(t, "Id"), (Strings{"2", "5", "3", "1", "4"}));
}

}  // namespace
