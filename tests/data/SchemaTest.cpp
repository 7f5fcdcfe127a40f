/*
 * Pins the table layouts that the schema gives to the rest of the program. The tests cover the
 * order and field counts of the working tables, the shared party block, single fields whose
 * position, spelling, type or width matter, which fields are required, and the key of the settings
 * table. Lookup by file name must ignore case, return the declared spelling, and throw
 * std::out_of_range naming an unknown file. Every backup file must be a working table, and each
 * layout must hold together in itself.
 */
#include "data/Schema.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "store/Names.h"

namespace {

using store::FieldType;

TEST(Schema, WorkingTablesInOrderWithTheirFieldCounts) {
  struct Case {
    const char* file;
    size_t fields;
  };
  const std::vector<Case> cases = {
      {"Client.DAT", 54},  {"CQuo.DAT", 87},   {"COrd.DAT", 87},     {"CQuosub.DAT", 30},
      {"COrdsub.DAT", 30}, {"OutBox.DAT", 25}, {"InBox.DAT", 26},    {"MailServer.DAT", 6},
      {"LSndRec.DAT", 6},  {"Citem.DAT", 6},   {"clieitem.DAT", 21}, {"LTblIni.DAT", 6},
      {"XTblini.DAT", 5},  {"LUser.DAT", 4},   {"MailRegu.DAT", 23}, {"GetI_No.DAT", 3},
      {"GetI_Num.DAT", 3},
  };
  const auto& tables = data::schema::workingTables();
  // Checked first so that the indexed loop below cannot read past the end of `tables`.
  ASSERT_EQ(tables.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    // The file name is added to every failure inside this iteration.
    SCOPED_TRACE(cases[i].file);
    EXPECT_EQ(tables[i].fileName, cases[i].file);
    EXPECT_EQ(tables[i].fields.size(), cases[i].fields);
  }
}

// The party block is copied by name between client and header, so its order
// and its two wider partner fields must be the same wherever it appears.
TEST(Schema, PartyBlockOrderAndWidthsInClientAndHeaders) {
  const std::vector<std::string> suffixes = {
      "CODE", "NAME",  "UNICODE", "DEPCODE", "DEPNAME", "ATTCODE", "ATTNAME", "TEL",
      "FAX",  "MBTEL", "EMAIL",   "ZIP",     "ADDR",    "CITY",    "STATE",   "NATION"};
  // 32 names in all: the 16 suffixes with "I_" and then the same 16 with "U_".
  std::vector<std::string> expected;
  for (const char* side : {"I_", "U_"})
    for (const auto& s : suffixes) expected.push_back(side + s);

  struct Placement {
    const char* file;
    size_t first;  // position of I_CODE
  };
  // `first` is where I_CODE sits: position 0 in Client, and 23 in both header tables, whose first
  // 23 fields come before the block.
  for (auto [file, first] :
       {Placement{"Client.DAT", 0}, Placement{"CQuo.DAT", 23}, Placement{"COrd.DAT", 23}}) {
    SCOPED_TRACE(file);
    const auto& t = data::schema::table(file);
    const auto& fields = t.fields;
    // Ensures the whole block fits within the table before fields are read by position.
    ASSERT_GE(fields.size(), first + expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(fields[first + i].name, expected[i]);
      EXPECT_EQ(fields[first + i].type, FieldType::Text);
    }
    // The partner ("U_") side is wider for ATTNAME and MBTEL, 20 against 10; EMAIL and the U_ZIP
    // width are pinned as well.
    EXPECT_EQ(t.field("I_ATTNAME")->width, 10);
    EXPECT_EQ(t.field("U_ATTNAME")->width, 20);
    EXPECT_EQ(t.field("I_MBTEL")->width, 10);
    EXPECT_EQ(t.field("U_MBTEL")->width, 20);
    EXPECT_EQ(t.field("I_EMAIL")->width, 60);
    EXPECT_EQ(t.field("U_ZIP")->width, 6);
  }
}

// Fields whose position, spelling, type or width other code depends on, or
// which differ from a same-named field elsewhere.
TEST(Schema, FieldsThatAreEasyToGetWrong) {
  struct Case {
    const char* file;
    size_t position;
    const char* name;  // exact spelling
    FieldType type;
    int width;
  };
  const std::vector<Case> cases = {
      {"OutBox.DAT", 11, "Type", FieldType::Text, 8},
      {"InBox.DAT", 12, "Type", FieldType::Text, 10},
      {"InBox.DAT", 24, "MailNote", FieldType::Text, 24},
      {"CQuo.DAT", 1, "I_NO", FieldType::Text, 14},
      {"COrd.DAT", 12, "U_NO", FieldType::Text, 14},
      {"CQuo.DAT", 10, "I_REMARK", FieldType::Memo, 0},
      {"CQuo.DAT", 22, "U_STATUS", FieldType::Memo, 0},
      {"CQuo.DAT", 56, "TAXRATE", FieldType::Float, 0},
      {"CQuo.DAT", 66, "EXDLVDATE", FieldType::Date, 0},
      {"CQuo.DAT", 80, "OUTMODE", FieldType::Text, 3},
      {"COrd.DAT", 85, "LUPDNOTE", FieldType::Text, 24},
      {"COrd.DAT", 86, "PostFlag", FieldType::Text, 1},
      {"Client.DAT", 51, "OUTMODE", FieldType::Text, 3},
      {"Client.DAT", 53, "DiscRatio", FieldType::Float, 0},
      {"CQuosub.DAT", 0, "I_NUM", FieldType::Text, 18},
      {"CQuosub.DAT", 18, "PackUnit", FieldType::Text, 10},
      {"COrdsub.DAT", 29, "POSTFLAG", FieldType::Text, 1},
      {"LTblIni.DAT", 0, "I_Code", FieldType::Text, 10},
      {"LTblIni.DAT", 2, "Table", FieldType::Text, 10},
      {"XTblini.DAT", 1, "TABLE", FieldType::Text, 20},
      {"XTblini.DAT", 3, "Pack", FieldType::Text, 20},
      {"MailRegu.DAT", 13, "I_ATTNAME", FieldType::Text, 10},
      {"MailRegu.DAT", 18, "U_ATTNAME", FieldType::Text, 20},
      {"MailServer.DAT", 3, "Use", FieldType::Boolean, 0},
      {"GetI_No.DAT", 0, "I_No", FieldType::AutoInc, 0},
      {"GetI_Num.DAT", 0, "I_Num", FieldType::AutoInc, 0},
      {"GetI_Num.DAT", 1, "Table", FieldType::Text, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    const auto& fields = data::schema::table(c.file).fields;
    // Stops this case before an out-of-range index is used.
    ASSERT_LT(c.position, fields.size());
    const auto& f = fields[c.position];
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.type, c.type);
    EXPECT_EQ(f.width, c.width);
  }
}

TEST(Schema, OnlyMailServerHasRequiredFields) {
  for (const auto& t : data::schema::workingTables()) {
    std::vector<std::string> required;
    for (const auto& f : t.fields)
      if (f.required) required.push_back(f.name);
    SCOPED_TRACE(t.fileName);
    if (t.fileName == "MailServer.DAT")
      EXPECT_EQ(required, (std::vector<std::string>{"Host", "Account", "Use"}));
    else
      EXPECT_TRUE(required.empty());
  }
}

TEST(Schema, SettingsKeyIsUniqueOverClientTypeTableAndMail) {
  const auto& indexes = data::schema::table("LTblIni.DAT").indexes;
  ASSERT_EQ(indexes.size(), 1u);
  EXPECT_TRUE(indexes[0].unique);
  EXPECT_TRUE(indexes[0].primary);
  // The four fields form one unique primary key, in this order.
  EXPECT_EQ(indexes[0].fields, (std::vector<std::string>{"I_Code", "Type", "Table", "Mail"}));
}

TEST(Schema, LookupIgnoresCaseAndRejectsUnknownFiles) {
  // Any spelling finds the table and returns its declared spelling, including the mixed-case
  // "clieitem.DAT" and "XTblini.DAT".
  EXPECT_EQ(data::schema::table("inbox.dat").fileName, "InBox.DAT");
  EXPECT_EQ(data::schema::table("Inbox.DAT").fileName, "InBox.DAT");
  EXPECT_EQ(data::schema::table("ClieItem.DAT").fileName, "clieitem.DAT");
  EXPECT_EQ(data::schema::table("XTBLINI.DAT").fileName, "XTblini.DAT");
  EXPECT_EQ(data::schema::table("ltblini.dat").fileName, "LTblIni.DAT");

  for (const char* unknown : {"Nothing.DAT", "InBox.DAT.bak", ""}) {
    SCOPED_TRACE(unknown);
    try {
      data::schema::table(unknown);
      // Reached only if the lookup returned instead of throwing.
      ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& e) {
      // The error text must contain the name that was asked for.
      EXPECT_NE(std::string(e.what()).find(unknown), std::string::npos) << e.what();
    }
  }
}

TEST(Schema, EveryBackupFileIsAWorkingTableOfTheSameSpelling) {
  const auto& files = data::schema::backupTableFiles();
  // Exactly eight backup files; each must resolve to a working table with the very same spelling.
  EXPECT_EQ(files.size(), 8u);
  for (const auto& name : files) EXPECT_EQ(data::schema::table(name).fileName, name);
}

TEST(Schema, EveryTableIsConsistentInItself) {
  for (const auto& t : data::schema::workingTables()) {
    SCOPED_TRACE(t.fileName);
    for (size_t i = 0; i < t.fields.size(); ++i) {
      const auto& f = t.fields[i];
      // A width greater than zero is allowed exactly on Text fields; every other type keeps width
      // 0.
      EXPECT_EQ(f.width > 0, f.type == FieldType::Text) << f.name;
      for (size_t j = i + 1; j < t.fields.size(); ++j)
        EXPECT_FALSE(store::sameName(f.name, t.fields[j].name)) << "duplicate " << f.name;
    }
    for (const auto& ix : t.indexes) {
      EXPECT_FALSE(ix.fields.empty()) << ix.name;
      for (const auto& name : ix.fields) {
        const auto* f = t.field(name);
        // An index must name fields that exist in its table; the ASSERT stops this table before a
        // null pointer is used.
        ASSERT_NE(f, nullptr) << ix.name << ": " << name;
        // Index fields are spelt as their fields, so the SQL declaration reads naturally.
        EXPECT_EQ(f->name, name) << ix.name;
      }
    }
  }
}

}  // namespace
