/*
 * Tests the Query cursor, which opens a table file through a restricted select statement. The
 * fixture fills ClieItem.DAT out of item-number order and gives the query SQL with a named :Code
 * parameter and a lower-case table name. Tests check parameter binding and reopening, posting
 * edits and appends back into the file with the cursor placed by the query's order, further
 * accepted spellings of a select, and the refusal of every other statement form.
 */
#include "store/Query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "support/TempDir.h"

namespace {

using namespace store;
using storetest::column;
using storetest::RawDb;
using testsupport::TempDir;
using Strings = std::vector<std::string>;

// The table name differs in case from the file, and the statement spans several lines.
const char* kItemSql = "select * from clieitem\nwhere I_Code=:Code\norder by I_ItemNo";

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file = storetest::makeTable(dir.path(), {"ClieItem.DAT",
                                             {text("I_Code", 10), real("I_ItemNo"), text("Descr", 30)},
                                             {{"I_Code", {"I_Code"}}, {"I_ItemNo", {"I_ItemNo"}}}});
    Table t;
    storetest::openTable(t, dir.path(), "ClieItem.DAT");
    // Two codes hold an apostrophe so that parameter values are shown to be bound, not pasted into
    // SQL text.
    for (auto [code, no, descr] : {std::tuple{"O'Hara", 3.0, "third"}, {"ACME", 2.0, "acme two"},
                                   {"O'Hara", 1.0, "first"}, {"ACME", 1.0, "acme one"}, {"O'Hara", 2.0, "second"}})
      storetest::addRow(t, {{"I_Code", code}, {"I_ItemNo", no}, {"Descr", descr}});
    q.setDatabaseFolder(dir.path());
    q.setSql(kItemSql);
  }
  TempDir dir;
  std::filesystem::path file;
  Query q;
};

TEST_F(QueryTest, SelectsTheParameterisedRowsInOrder) {
  q.setParam("Code", "O'Hara");
  q.open();
  EXPECT_EQ(q.filePath(), dir / "ClieItem.DAT");
  EXPECT_EQ(column(q, "Descr"), (Strings{"first", "second", "third"}));
  // Changing a parameter on an open query reruns it and puts the cursor back on the first row.
  q.setParam("Code", "ACME");
  EXPECT_EQ(q.recNo(), 1);
  EXPECT_EQ(column(q, "Descr"), (Strings{"acme one", "acme two"}));
  // The whole text is compared as one value, so no row matches.
  q.setParam("Code", "x' or 'a'='a");
  EXPECT_TRUE(q.isEmpty());
  // A null parameter makes I_Code = NULL, which matches no row in SQL.
  q.setParam("Code", Value());
  EXPECT_TRUE(q.isEmpty());
}

TEST_F(QueryTest, EditedRowsArePostedBackToTheFile) {
  q.setParam("Code", "O'Hara");
  q.open();
  q.setRecNo(2);
  q.edit();
  q.setString("Descr", "second, changed");
  q.setFloat("I_ItemNo", 9);
  q.post();
  // Item number 9 moves the edited row after "third" by the query's order by.
  EXPECT_EQ(column(q, "Descr"), (Strings{"first", "third", "second, changed"}));
  q.append();
  q.setString("I_Code", "O'Hara");
  q.setFloat("I_ItemNo", 0.5);
  q.post();
  // Item number 0.5 sorts before 1, so the appended row becomes record 1.
  EXPECT_EQ(q.recNo(), 1);
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("select Descr from ClieItem where I_ItemNo = 9"), "second, changed");
  EXPECT_EQ(raw.scalar("select I_Code from ClieItem where I_ItemNo = 0.5"), "O'Hara");
}

TEST_F(QueryTest, OtherAcceptedForms) {
  struct Case {
    const char* sql;
    Strings descr;
  };
  // Case and quoting of the table name, a trailing semicolon and extra spaces are accepted;
  // without order by the rows come in insertion order.
  const Case cases[] = {
      {"SELECT * FROM ClieItem ORDER BY I_ItemNo DESC, Descr", {"third", "acme two", "second", "acme one", "first"}},
      {"select * from \"CLIEITEM\" where I_ItemNo > 1 and I_Code <> 'ACME';", {"third", "second"}},
      {"  select  *  from clieitem  ", {"third", "acme two", "first", "acme one", "second"}},
      {"select * from clieitem where Descr like '%one%' or Descr = 'first' order by Descr", {"acme one", "first"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Query other;
    other.setDatabaseFolder(dir.path());
    other.setSql(c.sql);
    other.open();
    EXPECT_EQ(column(other, "Descr"), c.descr);
  }
}

TEST_F(QueryTest, UnsupportedFormsAreRefused) {
  // Only "select *" from a single table with optional where and order by passes; column lists,
  // other statements, joins, aggregates and empty SQL are refused already by setSql.
  for (const char* sql : {"select I_Code from clieitem", "update clieitem set Descr = 'x'", "delete from clieitem",
                          "select * from clieitem, client", "select * from clieitem join client on 1",
                          "select count(*) from clieitem", ""}) {
    SCOPED_TRACE(sql);
    Query other;
    EXPECT_THROW(other.setSql(sql), Error);
  }
  q.open();
  // A refused setSql on an open query keeps the previous SQL.
  EXPECT_THROW(q.setSql("select * from clieitem"), Error) << "not while open";
  EXPECT_EQ(q.sql(), kItemSql);
}

}  // namespace
