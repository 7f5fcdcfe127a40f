/*
 * Tests creating and opening table files. Each file holds one SQLite table named after the file's
 * base name; a definition with every field type and three index kinds must read back unchanged,
 * and plain SQLite must read its rows. Creation must refuse an existing file in any letter case, a
 * missing folder or a read-only folder, naming the file and leaving nothing behind. Opening
 * resolves the name in any letter case, preferring an exact match, and refuses missing files and
 * files that are not table files without changing them. cutToWidth is checked to count characters,
 * not bytes.
 */
#include "store/TableFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/Error.h"
#include "store/StoreTestSupport.h"
#include "store/Table.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace store;
using storetest::RawDb;
using testsupport::TempDir;

// One field of each type and indexes with the unique and primary flags in different combinations.
TableDef everyTypeDef() {
  return {"CQuo.DAT",
          {autoInc("Id"), text("I_NO", 12, true), text("Name", 40), memo("Note"), real("Price"), date("Day"),
           boolean("Done", true)},
          {{"I_NO", {"I_NO"}, false, false},
           {"PRIMARY", {"I_NO", "Day"}, true, true},
           {"I_Name", {"Name", "Price"}, true, false}}};
}

TEST(TableFile, LayoutRoundTripsThroughTheFile) {
  TempDir dir;
  TableDef def = everyTypeDef();
  auto file = storetest::makeTable(dir.path(), def);

  auto c = Connection::open(file, "CQuo");
  TableDef back = readTableDef(*c, "CQuo.DAT");

  EXPECT_EQ(back.fileName, "CQuo.DAT");
  EXPECT_EQ(back.tableName(), "CQuo");
  ASSERT_EQ(back.fields.size(), def.fields.size());
  for (size_t i = 0; i < def.fields.size(); ++i) {
    SCOPED_TRACE(def.fields[i].name);
    EXPECT_EQ(back.fields[i].name, def.fields[i].name);
    EXPECT_EQ(back.fields[i].type, def.fields[i].type);
    EXPECT_EQ(back.fields[i].width, def.fields[i].width);
    EXPECT_EQ(back.fields[i].required, def.fields[i].required);
  }
  // Index order as read back from the file is not fixed, so both lists are sorted by name before
  // comparing.
  auto byName = [](const IndexDef& a, const IndexDef& b) { return a.name < b.name; };
  std::sort(def.indexes.begin(), def.indexes.end(), byName);
  std::sort(back.indexes.begin(), back.indexes.end(), byName);
  ASSERT_EQ(back.indexes.size(), def.indexes.size());
  for (size_t i = 0; i < def.indexes.size(); ++i) {
    SCOPED_TRACE(def.indexes[i].name);
    EXPECT_EQ(back.indexes[i].name, def.indexes[i].name);
    EXPECT_EQ(back.indexes[i].fields, def.indexes[i].fields);
    EXPECT_EQ(back.indexes[i].unique, def.indexes[i].unique);
    EXPECT_EQ(back.indexes[i].primary, def.indexes[i].primary);
  }
}

TEST(TableFile, PlainSqliteReadsTheTableByItsBaseName) {
  TempDir dir;
  auto file = storetest::makeTable(dir.path(), everyTypeDef());
  {
    Table t;
    storetest::openTable(t, dir.path(), "CQuo.DAT");
    storetest::addRow(t, {{"I_NO", "Q-1"}, {"Price", 2.5}, {"Done", true}});
  }
  RawDb raw(file);
  // Columns come in definition order; unset fields are NULL and a true boolean is stored as 1.
  EXPECT_EQ(raw.rows("select * from CQuo"),
            (std::vector<std::vector<std::string>>{{"1", "Q-1", "<null>", "<null>", "2.5", "<null>", "1"}}));
  // The file holds exactly one table, named after the file.
  EXPECT_EQ(raw.scalar("select group_concat(name) from sqlite_master where type='table' and name not like 'sqlite%'"),
            "CQuo");
}

TEST(TableFile, CreateRefusesAnExistingFileInAnyLetterCaseAndKeepsItsRows) {
  TempDir dir;
  auto file = storetest::makeTable(dir.path(), everyTypeDef());
  {
    Table t;
    storetest::openTable(t, dir.path(), "CQuo.DAT");
    storetest::addRow(t, {{"I_NO", "Q-1"}, {"Done", false}});
  }
  TableDef other{"x", {text("Other", 5)}, {}};
  // The error must name the path of the file already there, whatever case was asked for.
  for (std::string name : {"CQuo.DAT", "cquo.dat", "CQUO.DAT"}) {
    SCOPED_TRACE(name);
    other.fileName = name;
    try {
      createTableFile(dir / name, other);
      ADD_FAILURE() << "created over an existing file";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
  RawDb raw(file);
  EXPECT_EQ(raw.scalar("select I_NO from CQuo"), "Q-1");
  // Nothing else (no half-made temporary) was left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(TableFile, CreateInAMissingFolderFailsNamingTheFile) {
  TempDir dir;
  auto file = dir / "NoSuchFolder" / "CQuo.DAT";
  try {
    createTableFile(file, everyTypeDef());
    FAIL() << "created in a missing folder";
  } catch (const Error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
    // The message shows the requested file, not any name with ".new-" in it.
    EXPECT_EQ(msg.find(".new-"), std::string::npos) << msg;
  }
}

TEST(TableFile, CreateInAReadOnlyFolderFailsNamingTheFile) {
  // Permission bits do not stop every user, so the test is skipped where they have no effect.
  if (testsupport::permissionsIgnored()) GTEST_SKIP() << "permission bits do not stop this user";
  TempDir dir;
  // Listing is allowed but creating files is not.
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
  auto file = dir / "CQuo.DAT";
  try {
    createTableFile(file, everyTypeDef());
    FAIL() << "created in a read-only folder";
  } catch (const Error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
    EXPECT_EQ(msg.find(".new-"), std::string::npos) << msg;
  }
}

// A differently cased name finds the existing file.
TEST(TableFile, ResolveFileIgnoresCaseButPrefersAnExactMatch) {
  TempDir dir;
  storetest::makeTable(dir.path(), {"InBox.DAT", {text("A", 1)}, {}});
  EXPECT_EQ(resolveFile(dir.path(), "Inbox.DAT"), dir / "InBox.DAT");
  EXPECT_EQ(resolveFile(dir.path(), "INBOX.dat"), dir / "InBox.DAT");
  EXPECT_EQ(resolveFile(dir.path(), "InBox.DAT"), dir / "InBox.DAT");
  // Nothing matches: the name as asked for, so that errors show it.
  EXPECT_EQ(resolveFile(dir.path(), "Outbox.DAT"), dir / "Outbox.DAT");

  // With two files differing only in case, each exact name resolves to itself.
  fs::copy_file(dir / "InBox.DAT", dir / "INBOX.DAT");
  EXPECT_EQ(resolveFile(dir.path(), "INBOX.DAT"), dir / "INBOX.DAT");
  EXPECT_EQ(resolveFile(dir.path(), "InBox.DAT"), dir / "InBox.DAT");
}

TEST(TableFile, OpenFindsTheFileInAnotherLetterCase) {
  TempDir dir;
  storetest::makeTable(dir.path(), {"InBox.DAT", {text("A", 1)}, {}});
  Table t;
  storetest::openTable(t, dir.path(), "Inbox.DAT");
  EXPECT_EQ(t.filePath(), dir / "InBox.DAT");
  // The label is the resolved file's base name without the extension.
  EXPECT_EQ(t.label(), "InBox");
}

TEST(TableFile, MissingFileIsReportedWithItsPath) {
  TempDir dir;
  Table t;
  t.setDatabaseFolder(dir.path());
  t.setTableName("Gone.DAT");
  try {
    t.open();
    FAIL() << "opened a missing file";
  } catch (const Error& e) {
    std::string msg = e.what();
    EXPECT_NE(msg.find("Table file not found"), std::string::npos) << msg;
    EXPECT_NE(msg.find((dir / "Gone.DAT").string()), std::string::npos) << msg;
  }
  EXPECT_FALSE(t.active());
  EXPECT_FALSE(fs::exists(dir / "Gone.DAT")) << "opening must not create the file";
}

struct NotATableFile {
  const char* what;
  void (*make)(const fs::path&);
};

TEST(TableFile, FilesThatAreNoTableFilesAreRefusedOnOpen) {
  // A table file must be a SQLite database holding exactly one table; each case breaks that in a
  // different way.
  const NotATableFile cases[] = {
      {"garbage bytes",
       [](const fs::path& f) { testsupport::writeFile(f, std::string(3000, 'x') + "not a database at all"); }},
      {"empty file", [](const fs::path& f) { testsupport::writeFile(f, ""); }},
      {"SQLite database without tables",
       [](const fs::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
      {"SQLite database with two tables",
       [](const fs::path& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "create table Odd (A text); create table Other (B text)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    auto file = dir / "Odd.DAT";
    c.make(file);
    // The bytes are kept so the file can be compared after the refused open.
    std::string before = testsupport::readFile(file);
    Table t;
    t.setDatabaseFolder(dir.path());
    t.setTableName("Odd.DAT");
    try {
      t.open();
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
    EXPECT_FALSE(t.active());
    EXPECT_EQ(testsupport::readFile(file), before) << "a refused file must stay as it was";
  }
}

// Width is counted in UTF-8 characters: a multi-byte character is never split, and a four-byte
// emoji counts as one, so "é😀xyz" cut to 2 keeps "é😀".
TEST(TableFile, CutToWidthCountsCharactersNotBytes) {
  struct Case {
    std::string in;
    int width;
    std::string out;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc"},
      {"abc", 3, "abc"},
      {"ab", 3, "ab"},
      {"中文字符测试", 3, "中文字"},
      {"中文", 2, "中文"},
      {"a中b文", 3, "a中b"},
      {"é😀xyz", 2, "é😀"},
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutToWidth(c.in, c.width), c.out) << c.in << " / " << c.width;
}

}  // namespace
