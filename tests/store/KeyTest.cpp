// Unique keys in which empty and null are one value, and typed text that is
// longer than its field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Batch.h"
#include "store/Constraints.h"
#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

using namespace store;
using storetest::RawDb;
using testsupport::TempDir;

// Shaped like the per-client settings table: a four-field unique key whose
// last field is often left empty.
TableDef iniDef() {
  // The unique key covers I_Code, Type, Table and Mail; Pack and Note lie outside it.
  return {"Ini.DAT",
          {text("I_Code", 10), text("Type", 10), text("Table", 10), text("Mail", 10), text("Pack", 10), memo("Note")},
          {{"Key", {"I_Code", "Type", "Table", "Mail"}, true, true}}};
}

class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    file = storetest::makeTable(dir.path(), iniDef());
    storetest::openTable(t, dir.path(), "Ini.DAT");
  }
  // Appends and posts a row; returns the error's message, "" when it posted.
  std::string tryAdd(const std::string& code, const std::string& mail, const std::string& pack = "p") {
    t.append();
    t.setString("I_Code", code);
    t.setString("Type", "Parcel");
    t.setString("Table", "CQuo");
    t.setString("Mail", mail);
    t.setString("Pack", pack);
    // A refused post must leave the row in insert so it can be corrected; cancel then drops it so
    // the next call can append.
    try {
      t.post();
      return "";
    } catch (const Error& e) {
      EXPECT_EQ(t.state(), State::Insert) << "a refused row stays in insert";
      t.cancel();
      return e.what();
    }
  }
  // Counts rows in the file itself, independent of the cursor.
  std::string count() { return RawDb(file).scalar("select count(*) from Ini"); }
  TempDir dir;
  std::filesystem::path file;
  Table t;
};

TEST_F(Keys, AnEmptyKeyFieldMatchesNullAndEmptyTextAlike) {
  struct Case {
    const char* what;
    const char* existing;  // written by another program, bypassing the engine
    std::string code, mail;
  };
  // Each case seeds a row with NULL or "" in Mail (and once in I_Code), then adds a row with "" in
  // the same places; both forms count as one key value, so the add must be refused.
  const std::vector<Case> cases = {
      {"null Mail", "insert into Ini values ('C1','Parcel','CQuo',NULL,'a',NULL)", "C1", ""},
      {"empty-text Mail", "insert into Ini values ('C1','Parcel','CQuo','','a',NULL)", "C1", ""},
      {"empty code and Mail", "insert into Ini values ('','Parcel','CQuo',NULL,'a',NULL)", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Reseeds through RawDb and refreshes so the cursor sees the seeded row.
    RawDb(file).exec("delete from Ini");
    RawDb(file).exec(c.existing);
    t.refresh();
    std::string error = tryAdd(c.code, c.mail);
    EXPECT_NE(error.find("Key violation"), std::string::npos) << error;
    EXPECT_NE(error.find("Ini.Mail"), std::string::npos) << error;
    EXPECT_EQ(count(), "1");
    // A value in the empty field makes another key.
    EXPECT_EQ(tryAdd(c.code, "New"), "");
    EXPECT_EQ(count(), "2");
  }
}

TEST_F(Keys, AnEditThatMakesATwinIsRefusedAndLosesNothing) {
  ASSERT_EQ(tryAdd("C1", ""), "");
  ASSERT_EQ(tryAdd("C1", "Reply"), "");
  // A third row with empty Mail twins the first and is refused.
  EXPECT_NE(tryAdd("C1", "").find("Key violation"), std::string::npos);

  t.last();
  // Changing the "Reply" row's Mail to empty would twin the first row.
  t.edit();
  t.setString("Mail", "");
  EXPECT_THROW(t.post(), Error);
  EXPECT_EQ(t.state(), State::Edit);
  t.cancel();
  // After the refused edit and cancel, the file still holds both rows unchanged.
  EXPECT_EQ(RawDb(file).scalar("select group_concat(ifnull(Mail,'<null>'), '|') from Ini"), "<null>|Reply");
}

TEST_F(Keys, TwinsFromBeforeStayEditableOutsideTheKey) {
  // Two rows already twinned by NULL and "" Mail are written directly, bypassing the key check.
  RawDb(file).exec("insert into Ini values ('C1','Parcel','CQuo',NULL,'a',NULL), ('C1','Parcel','CQuo','','b',NULL)");
  t.refresh();
  t.first();
  t.edit();
  // Changing only Pack, outside the key, is allowed despite the twin.
  t.setString("Pack", "a2");
  t.post();
  EXPECT_EQ(t.asString("Pack"), "a2");
  // Touching the key of a twin is checked again.
  t.edit();
  // Type is set to the value it already has, yet writing a key field is enough for the twin to be
  // caught on post.
  t.setString("Type", "Parcel");
  EXPECT_THROW(t.post(), Error);
  t.cancel();
}

TEST_F(Keys, BatchWritesAreCheckedAndRolledBack) {
  ASSERT_EQ(tryAdd("C1", ""), "");
  Batch b(file);
  // The C2 insert is fine, but the C1 row with empty Mail twins the existing one, so the whole run
  // is rolled back and the count stays 1.
  EXPECT_THROW(b.run([&] {
    b.insert("main", {{"I_Code", "C2"}, {"Type", "Parcel"}, {"Table", "CQuo"}});
    b.insert("main", {{"I_Code", "C1"}, {"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", ""}});
  }),
               Error);
  EXPECT_EQ(count(), "1");

  std::int64_t other = 0;
  // insert returns the new row's id, used by the update below.
  b.run([&] { other = b.insert("main", {{"I_Code", "C1"}, {"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}}); });
  // Emptying that row's Mail would twin the first row; the run is refused and the row keeps "New".
  EXPECT_THROW(b.run([&] { b.update("main", other, {{"Mail", ""}}); }), Error);
  EXPECT_EQ(RawDb(file).scalar("select count(*) from Ini where Mail = 'New'"), "1");
}

TEST_F(Keys, TypedTextLongerThanItsFieldIsRefusedNamingFieldAndWidth) {
  struct Case {
    const char* field;
    std::string text;
    bool refused;
  };
  // Width is counted in characters: ten CJK characters take thirty bytes yet fit Pack's width of
  // 10, while eleven do not.
  const std::vector<Case> cases = {
      {"Pack", "1234567890", false},
      {"Pack", "12345678901", true},
      {"Pack", "買家買家買家買家買家", false},  // ten characters in thirty bytes
      {"Pack", "買家買家買家買家買家買", true},
      {"Note", std::string(5000, 'x'), false},  // memo has no width
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.refused) {
      // checkWidth is called directly; accepted text must throw nothing.
      checkWidth(t.def(), c.field, c.text);
      continue;
    }
    try {
      checkWidth(t.def(), c.field, c.text);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      std::string m = e.what();
      // The message quotes the field name and states the width as "10 characters".
      EXPECT_NE(m.find("'Pack'"), std::string::npos) << m;
      EXPECT_NE(m.find("10 characters"), std::string::npos) << m;
      EXPECT_EQ(e.field(), "Pack");
    }
  }
}

}  // namespace
