/*
 * Tests locate, which moves the cursor to the first row matching values in one or more fields, and
 * lookup, which reads one field of the matching row without moving. The fixture fills five client
 * rows C1 to C5 whose names differ by case, by prefix and by an apostrophe, with one City missing
 * and ranks both whole and fractional. Options turn on case-insensitive and prefix matching. The
 * search follows the cursor's current order and filter, posts a pending edit first, and throws
 * Error on mismatched or unknown fields and bad values.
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
using testsupport::TempDir;

class Locate : public ::testing::Test {
 protected:
  void SetUp() override {
    storetest::makeTable(dir.path(), {"Client.DAT",
                                      {text("Code", 10), text("Name", 20), text("City", 20), real("Rank"),
                                       date("Since")},
                                      {{"I_Name", {"Name"}}}});
    storetest::openTable(t, dir.path(), "Client.DAT");
    storetest::addRow(t, {{"Code", "C1"}, {"Name", "Smith"}, {"City", "Paris"}, {"Rank", 1}, {"Since", "2020-01-01"}});
    storetest::addRow(t, {{"Code", "C2"}, {"Name", "smith"}, {"City", "Berlin"}, {"Rank", 2}});
    // C3 has no City, so its City is null.
    storetest::addRow(t, {{"Code", "C3"}, {"Name", "Smithers"}, {"Rank", 3}});
    storetest::addRow(t, {{"Code", "C4"}, {"Name", "O'Brien"}, {"City", "Paris"}, {"Rank", 4}});
    storetest::addRow(t, {{"Code", "C5"}, {"Name", "Schmidt"}, {"City", "Köln"}, {"Rank", 2.5}});
  }
  TempDir dir;
  Table t;
};

TEST_F(Locate, FindsTheFirstMatchingRowOrLeavesThePosition) {
  struct Case {
    const char* fields;
    std::vector<Value> values;
    LocateOptions options;
    const char* found;  // code of the row, or nullptr
  };
  // The first flag is case-insensitive matching, the second prefix matching, as the cases with
  // "SMITH" and "Smithe" show.
  const LocateOptions exact{}, nocase{true, false}, partial{false, true}, both{true, true};
  // Exact matching is case-sensitive, so "smith" finds C2 and "köln" misses. An empty string
  // matches C3's null City, "3" matches Rank 3, and 2 matches C2's real 2.
  const Case cases[] = {
      {"Name", {"smith"}, exact, "C2"},
      {"Name", {"Smith"}, exact, "C1"},
      {"Name", {"SMITH"}, exact, nullptr},
      {"Name", {"SMITH"}, nocase, "C1"},
      {"Name", {"Smi"}, exact, nullptr},
      {"Name", {"Smithe"}, partial, "C3"},
      {"Name", {"smi"}, partial, "C2"},
      {"Name", {"SMI"}, both, "C1"},
      {"Name;City", {"smith", "Berlin"}, exact, "C2"},
      {"Name;City", {"smith", "Paris"}, exact, nullptr},
      {"name;CITY", {"Smithers", ""}, exact, "C3"},
      {"City", {""}, exact, "C3"},
      {"City", {"köln"}, exact, nullptr},
      {"City", {"Köln"}, exact, "C5"},
      {"Name", {"O'Brien"}, exact, "C4"},
      {"Rank", {2.5}, exact, "C5"},
      {"Rank", {"3"}, exact, "C3"},
      {"Rank", {2}, exact, "C2"},
      {"Since", {"2020-01-01"}, exact, "C1"},
      {"Code;Rank", {"C2", 3}, exact, nullptr},
      {"Name", {"Nobody"}, both, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " = " + c.values[0].toString());
    // Starting on C4 lets a miss be seen to leave the cursor where it was.
    t.setRecNo(4);
    bool found = t.locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.found != nullptr);
    EXPECT_EQ(t.asString("Code"), c.found ? c.found : "C4");
  }
}

TEST_F(Locate, FollowsTheCursorsOrder) {
  t.setIndexName("I_Name");
  // C1 and C4 are both in Paris; in Name order C4 comes first, so it is found as record 1.
  ASSERT_TRUE(t.locate("City", {"Paris"}));
  EXPECT_EQ(t.asString("Code"), "C4");  // "O'Brien" sorts before "Smith"
  EXPECT_EQ(t.recNo(), 1);
}

TEST_F(Locate, RespectsTheFilter) {
  t.setFilter("Rank > 1");
  t.setFiltered(true);
  // C1 (Rank 1) is filtered out, so exact "Smith" misses, while case-insensitive search finds C2's
  // "smith".
  EXPECT_FALSE(t.locate("Name", {"Smith"}));
  EXPECT_TRUE(t.locate("Name", {"Smith"}, {true, false}));
  EXPECT_EQ(t.asString("Code"), "C2");
}

TEST_F(Locate, BadArgumentsAreErrors) {
  // One value for two fields, an unknown field and an impossible date are each refused.
  EXPECT_THROW(t.locate("Name;City", {"Smith"}), Error);
  EXPECT_THROW(t.locate("Nothing", {"x"}), Error);
  EXPECT_THROW(t.locate("Since", {"2020-02-30"}), Error);
}

TEST_F(Locate, LocatePostsAPendingEdit) {
  t.first();
  t.edit();
  t.setString("Name", "Smyth");
  // Locate first posts the pending "Smyth" edit, so the search finds the edited row itself.
  EXPECT_TRUE(t.locate("Name", {"Smyth"}));
  EXPECT_EQ(t.state(), State::Browse);
  EXPECT_EQ(t.asString("Code"), "C1");
}

TEST_F(Locate, LookupReadsAFieldWithoutMoving) {
  t.setRecNo(2);
  EXPECT_EQ(t.lookup("Name", {"Schmidt"}, "City"), Value("Köln"));
  // A miss returns an empty Value, not an error.
  EXPECT_EQ(t.lookup("Name", {"Nobody"}, "City"), Value());
  EXPECT_EQ(t.recNo(), 2);
  // While the cursor edits a row, the lookup neither posts nor disturbs it.
  t.edit();
  t.setString("City", "Rome");
  // The cursor is editing C2, yet lookup reads its stored City, Berlin, not the pending "Rome".
  EXPECT_EQ(t.lookup("Code", {"C2"}, "City"), Value("Berlin"));
  EXPECT_EQ(t.lookup("Rank", {2.5}, "Code"), Value("C5"));
  EXPECT_EQ(t.state(), State::Edit);
  EXPECT_EQ(t.asString("City"), "Rome");
}

TEST(LocateAutoInc, LookupByAnAutoIncrementFieldWhileEditing) {
  TempDir dir;
  storetest::makeTable(dir.path(), {"Seq.DAT", {autoInc("Id"), text("Name", 10)}, {}});
  Table t;
  storetest::openTable(t, dir.path(), "Seq.DAT");
  storetest::addRow(t, {{"Name", "one"}});
  storetest::addRow(t, {{"Name", "two"}});
  t.edit();
  EXPECT_EQ(t.lookup("Id", {1}, "Name"), Value("one"));
  t.cancel();
  // locate accepts the text "1" for the integer Id.
  EXPECT_TRUE(t.locate("Id", {"1"}));
  EXPECT_EQ(t.asString("Name"), "one");
}

}  // namespace
