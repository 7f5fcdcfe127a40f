/*
 * Checks how a cursor over a table with one field of each kind (auto-increment, fixed-width text,
 * memo, real, date, boolean) converts, stores and reads values. Each test starts from a new table
 * made in a temporary directory and opened in the fixture cursor t. roundTrip posts one row
 * through t and reads it back through a second cursor on the same file, so results reflect what
 * was written rather than the edit buffer. Several tests also query the file with RawDb to check
 * the stored text or storage class. Refused values are expected to throw Error and leave the field
 * as it was.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

using namespace store;
using storetest::RawDb;
using testsupport::TempDir;
using namespace std::chrono;

// Code is five characters wide, and the empty last list declares no indexes.
TableDef typesDef() {
  return {"Types.DAT",
          {autoInc("Id"), text("Code", 5), memo("Note"), real("Price"), date("Day"), boolean("Done")},
          {}};
}

class FieldTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    file = storetest::makeTable(dir.path(), typesDef());
    storetest::openTable(t, dir.path(), "Types.DAT");
  }
  // Posts one row and reads it back through a freshly opened cursor, so the
  // value comes from the file and not from the cursor's memory.
  Value roundTrip(const std::string& field, const Value& v) {
    storetest::addRow(t, {{field, v}});
    // Reading Id from t right after addRow relies on the cursor staying on the row it just posted.
    auto id = t.asInteger("Id");
    Table fresh;
    storetest::openTable(fresh, dir.path(), "Types.DAT");
    // ASSERT cannot be used in a function that returns a Value, so a failed locate is only
    // recorded and the read still happens.
    EXPECT_TRUE(fresh.locate("Id", {Value(id)}));
    return fresh.value(field);
  }
  TempDir dir;
  std::filesystem::path file;
  Table t;
};

TEST_F(FieldTypes, TextIsCutToItsWidthInCharacters) {
  struct Case {
    std::string in, stored;
  };
  // Width counts characters, not bytes: six CJK characters are cut to five, and "aé中b文x" keeps a,
  // é, 中, b, 文 and drops x. Leading and trailing spaces are kept.
  const Case cases[] = {
      {"ABCDEFGH", "ABCDE"}, {"ABCDE", "ABCDE"}, {"中文字符测试", "中文字符测"}, {"aé中b文x", "aé中b文"}, {" ab ", " ab "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(roundTrip("Code", c.in), Value(c.stored));
  }
  // Memo fields keep everything.
  std::string longText(5000, 'm');
  EXPECT_EQ(roundTrip("Note", longText), Value(longText));
}

TEST_F(FieldTypes, EmptyTextIsStoredAsNullAndReadsEmpty) {
  // Empty strings given on insert, and later an edit from "X" back to empty, must both end as NULL
  // in the file.
  storetest::addRow(t, {{"Code", ""}, {"Note", ""}});
  t.edit();
  t.setString("Code", "X");
  t.post();
  t.edit();
  t.setString("Code", "");
  t.post();
  RawDb raw(file);
  // typeof reports SQLite's storage class, so "null" in both places shows that no empty text was
  // written.
  EXPECT_EQ(raw.scalar("select typeof(Code) || ',' || typeof(Note) from Types"), "null,null");
  // A NULL text field reads as "" through asString, while isNull still reports true.
  EXPECT_EQ(t.asString("Code"), "");
  EXPECT_TRUE(t.isNull("Code"));
  EXPECT_TRUE(t.isNull("Note"));
}

TEST_F(FieldTypes, NullFieldsReadAsZeroFalseAndNoDate) {
  storetest::addRow(t, {{"Code", "A"}});
  EXPECT_TRUE(t.isNull("Price"));
  // A NULL reads as 0.0 from asFloat, "" from asString, false from asBool and no value from
  // asDate.
  EXPECT_EQ(t.asFloat("Price"), 0.0);
  EXPECT_EQ(t.asString("Price"), "");
  EXPECT_FALSE(t.asBool("Done"));
  EXPECT_EQ(t.asDate("Day"), std::nullopt);
}

TEST_F(FieldTypes, DoublesRoundTripBitForBit) {
  // 0.1 + 0.2 has a long binary tail, 5e-324 is the smallest subnormal and 1.7976931348623157e308
  // the largest finite double.
  const double values[] = {0.1 + 0.2, 1e-300, 123456789.123456789, 5e-324, 1.7976931348623157e308, 3.0, -42.5};
  for (double d : values) {
    SCOPED_TRACE(d);
    Value back = roundTrip("Price", d);
    ASSERT_TRUE(back.isReal());
    double r = back.real();
    // Compares raw bytes so that the check is on the exact bit pattern read back.
    EXPECT_EQ(std::memcmp(&d, &r, sizeof d), 0) << r;
  }
  storetest::addRow(t, {{"Price", 0.1 + 0.2}});
  EXPECT_EQ(t.asFloat("Price"), 0.1 + 0.2);
  // The text must keep enough digits to read back as the same double, not a rounded "0.3".
  EXPECT_EQ(t.asString("Price"), "0.30000000000000004");
}

// A REAL column cannot keep the sign of zero; the cursor shows "0" from the
// moment it is set, not "-0" until the post.
TEST_F(FieldTypes, NegativeZeroIsZeroBeforeAndAfterPost) {
  t.append();
  t.setFloat("Price", -0.0);
  EXPECT_EQ(t.asString("Price"), "0");
  // signbit would be set for -0.0, so false here shows the sign was dropped when the value was
  // set, before any post.
  EXPECT_FALSE(std::signbit(t.asFloat("Price")));
  t.post();
  EXPECT_EQ(t.asString("Price"), "0");
  EXPECT_FALSE(t.isNull("Price"));
  // SQLite prints a stored REAL zero as "0.0".
  EXPECT_EQ(storetest::RawDb(file).scalar("select Price from Types"), "0.0");
}

TEST_F(FieldTypes, NumberTextIsParsedAndBadTextRefusedNamingTableAndField) {
  t.append();
  // Surrounding spaces are trimmed before the text is parsed as a number.
  t.setString("Price", " 12.5 ");
  EXPECT_EQ(t.asFloat("Price"), 12.5);
  // Empty text makes the field NULL instead of being refused.
  t.setString("Price", "");
  EXPECT_TRUE(t.isNull("Price"));
  // Refused forms: letters, a comma as decimal point, a dangling exponent, trailing junk, a double
  // sign, and the spellings of NaN and infinity.
  for (std::string bad : {"abc", "12,5", "1e", "12.5x", "--1", "nan", "inf", "-Infinity"}) {
    SCOPED_TRACE(bad);
    // Resetting to 7 lets the check after the catch show that a refused value left the field
    // untouched.
    t.setFloat("Price", 7);
    try {
      t.setString("Price", bad);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      // The error names the table without its .DAT extension, and the message holds both names.
      EXPECT_EQ(e.table(), "Types");
      EXPECT_EQ(e.field(), "Price");
      EXPECT_NE(std::string(e.what()).find("Price"), std::string::npos);
      EXPECT_NE(std::string(e.what()).find("Types"), std::string::npos);
    }
    EXPECT_EQ(t.asFloat("Price"), 7) << "a refused value leaves the field as it was";
  }
  // SQLite would store NaN as NULL: refused like the text.
  EXPECT_THROW(t.setFloat("Price", std::nan("")), Error);
  // HUGE_VAL is positive infinity, refused like the "inf" text.
  EXPECT_THROW(t.setFloat("Price", HUGE_VAL), Error);
  EXPECT_EQ(t.asFloat("Price"), 7);
}

TEST_F(FieldTypes, DatesAreCheckedAndStoredAsIsoText) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 2024-02-29 falls in a leap year, while 2023-02-29 and 2026-02-30 are refused; the other
  // refused cases need a four-digit year, two-digit month and day, "-" separators and nothing
  // after.
  const Case cases[] = {
      {"2026-02-28", true}, {"2024-02-29", true},  {"2000-12-31", true},  {"2026-02-30", false},
      {"2023-02-29", false}, {"2026-13-01", false}, {"2026-00-10", false}, {"2026-1-01", false},
      {"26-01-01", false},  {"2026/01/01", false}, {"01.02.2026", false}, {"2026-01-01x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case appends a fresh row; refused ones are cancelled so the next append starts from
    // browse.
    t.append();
    if (c.valid) {
      t.setString("Day", c.text);
      t.post();
      EXPECT_EQ(t.asString("Day"), c.text);
      RawDb raw(file);
      // The file holds the same ISO text, so dates are stored as text.
      EXPECT_EQ(raw.scalar("select Day from Types where Id = " + std::to_string(t.asInteger("Id"))), c.text);
    } else {
      try {
        t.setString("Day", c.text);
        ADD_FAILURE() << "accepted";
      } catch (const Error& e) {
        EXPECT_EQ(e.field(), "Day");
        EXPECT_NE(std::string(e.what()).find("Day"), std::string::npos);
      }
      t.cancel();
    }
  }
}

TEST_F(FieldTypes, SetDateAndAsDateAgree) {
  t.append();
  // The chrono literal builds a year_month_day, written with zero padding as "2026-03-07".
  t.setDate("Day", 2026y / March / 7);
  t.post();
  EXPECT_EQ(t.asString("Day"), "2026-03-07");
  EXPECT_EQ(t.asDate("Day"), year_month_day(2026y / March / 7));
}

TEST_F(FieldTypes, BooleansStoreZeroOrOne) {
  struct Case {
    Value in;
    bool out;
  };
  // "True", "Y", "no", 1 and 0 are accepted besides real booleans, and each is stored as integer 0
  // or 1.
  const Case cases[] = {{true, true}, {false, false}, {"True", true}, {"no", false}, {"Y", true}, {1, true}, {0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.toString());
    Value back = roundTrip("Done", c.in);
    EXPECT_EQ(back, Value(std::int64_t(c.out)));
    // t still sits on the row roundTrip posted, so its own read must agree with the fresh cursor.
    EXPECT_EQ(t.asBool("Done"), c.out);
    EXPECT_EQ(t.asString("Done"), c.out ? "True" : "False");
  }
  t.append();
  // Text outside the accepted spellings is refused.
  EXPECT_THROW(t.setString("Done", "maybe"), Error);
  t.cancel();
}

TEST_F(FieldTypes, AsStringOfEachType) {
  storetest::addRow(t, {{"Code", "ab"}, {"Note", "line 1\nline 2"}, {"Price", 1234.5}, {"Day", "2026-01-02"},
                        {"Done", true}});
  // The first auto-increment value in a new table is expected to be 1.
  EXPECT_EQ(t.asString("Id"), "1");
  EXPECT_EQ(t.asString("Code"), "ab");
  EXPECT_EQ(t.asString("Note"), "line 1\nline 2");
  EXPECT_EQ(t.asString("Price"), "1234.5");
  EXPECT_EQ(t.asString("Day"), "2026-01-02");
  EXPECT_EQ(t.asString("Done"), "True");
  t.edit();
  t.setFloat("Price", 3);
  // A whole-valued real is shown without a decimal point.
  EXPECT_EQ(t.asString("Price"), "3");
  // Field names are matched without regard to case.
  EXPECT_EQ(t.asString("CODE"), "ab");
  EXPECT_THROW(t.asString("NoSuchField"), Error);
}

// Loops that write many rows set fields by index and take short ways for
// plain values, and the edit buffer keeps text storage from row to row:
// each row must still hold exactly what was set on it.
TEST_F(FieldTypes, FieldsByIndexStoreWhatTheNamesWould) {
  // Indexes are looked up once by name and reused for every row.
  const int code = t.fieldIndex("Code"), note = t.fieldIndex("Note"), price = t.fieldIndex("Price"),
            day = t.fieldIndex("Day");
  t.append();
  // A 300-character note fills the edit buffer's text storage so that shorter later rows would
  // expose any leftover bytes.
  t.setString(note, std::string(300, 'a'));
  // Setting by index still cuts the text to five characters.
  t.setString(code, "ABCDEFGH");
  t.setFloat(price, -0.0);
  // 2028 is a leap year, so 29 February is valid.
  t.setDate(day, 2028y / 2 / 29);
  t.post();
  t.append();
  // A new row starts with every field null, not with the note of the row before.
  EXPECT_TRUE(t.isNull(note));
  t.setString(note, "short");
  EXPECT_EQ(t.asString(note), "short");
  t.post();
  t.append();
  t.setString(code, "xy");
  // A longer text followed by empty must leave NULL, not the 40 b's.
  t.setString(note, std::string(40, 'b'));
  t.setString(note, "");
  t.post();

  Table fresh;
  storetest::openTable(fresh, dir.path(), "Types.DAT");
  fresh.first();
  EXPECT_EQ(fresh.value("Code"), Value("ABCDE"));
  EXPECT_EQ(fresh.value("Note"), Value(std::string(300, 'a')));
  EXPECT_EQ(fresh.value("Price"), Value(0.0));
  EXPECT_FALSE(std::signbit(fresh.asFloat("Price")));
  EXPECT_EQ(fresh.value("Day"), Value("2028-02-29"));
  fresh.next();
  EXPECT_EQ(fresh.value("Note"), Value("short"));
  // Fields not set on the second row stay null.
  for (const char* f : {"Code", "Price", "Day"}) EXPECT_TRUE(fresh.value(f).isNull()) << f;
  fresh.next();
  EXPECT_EQ(fresh.value("Code"), Value("xy"));
  EXPECT_TRUE(fresh.value("Note").isNull());

  // By index, NaN, an impossible date and the out-of-range indexes 99 and -1 throw, whether
  // writing or reading.
  t.append();
  EXPECT_THROW(t.setFloat(price, std::nan("")), Error);
  EXPECT_THROW(t.setDate(day, 2026y / 2 / 30), Error);
  EXPECT_THROW(t.setString(99, "x"), Error);
  t.cancel();
  EXPECT_THROW(t.asString(99), Error);
  EXPECT_THROW(t.asFloat(-1), Error);
  EXPECT_THROW(t.setString(code, "x"), Error);  // not editing
}

TEST_F(FieldTypes, AutoIncrementIsAssignedOnPostAndCannotBeEdited) {
  t.append();
  // There is no Id before the post; it is given when the row is written.
  EXPECT_TRUE(t.isNull("Id"));
  t.setString("Code", "a");
  t.post();
  std::int64_t first = t.asInteger("Id");
  EXPECT_GT(first, 0);
  storetest::addRow(t, {{"Code", "b"}});
  std::int64_t second = t.asInteger("Id");
  EXPECT_GT(second, first);
  // A deleted last number is not handed out again.
  t.remove();
  storetest::addRow(t, {{"Code", "c"}});
  EXPECT_GT(t.asInteger("Id"), second);

  t.edit();
  // The auto-increment field refuses writes even in edit.
  EXPECT_THROW(t.setInteger("Id", 99), Error);
  t.cancel();
  RawDb raw(file);
  // The file shows that no row got Id 99 after the cancel.
  EXPECT_EQ(raw.scalar("select count(*) from Types where Id = 99"), "0");
}

}  // namespace
