/*
 * Builds installations in temporary folders with makeInstallation and reads the results back with
 * plain SQLite and the settings reader. A first run must create the folders, the System.ini folder
 * keys, the help page, and every table file with exactly the declared fields of its schema layout.
 * A later run keeps what is there, adds only what is missing (listed in report.added), and widens
 * an older mail server table in place (listed in report.widened). A table file it cannot use is
 * listed in report.problems and left untouched.
 */
#include "data/Installation.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "data/Config.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "support/TempDir.h"

namespace {

using testsupport::TempDir;

// The declared column type a table file must carry for each field type; for example, a Text field
// of width 14 must read "VARCHAR(14)".
std::string declared(const store::FieldDef& f) {
  switch (f.type) {
    case store::FieldType::Text: return "VARCHAR(" + std::to_string(f.width) + ")";
    case store::FieldType::Memo: return "TEXT";
    case store::FieldType::Float: return "REAL";
    case store::FieldType::Date: return "DATE";
    case store::FieldType::Boolean: return "BOOLEAN";
    case store::FieldType::AutoInc: return "INTEGER";
  }
  // Reached only for a value outside the listed types; the empty string matches no declared type,
  // so the comparison fails.
  return "";
}

// Reads a table file as the sqlite3 shell would: plain SQLite, no engine.
std::vector<std::pair<std::string, std::string>> fieldsInFile(const std::filesystem::path& file,
                                                               const std::string& table) {
  sqlite3* db = nullptr;
  // The file is opened read-only, so reading it cannot create or change it.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << file;
  std::vector<std::pair<std::string, std::string>> fields;
  sqlite3_stmt* st = nullptr;
  std::string sql = "SELECT name, type FROM pragma_table_info('" + table + "')";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW)
    fields.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                        reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
  sqlite3_finalize(st);
  // The table answers a plain query under its own name.
  EXPECT_EQ(sqlite3_exec(db, ("select * from " + table).c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << table;
  sqlite3_close(db);
  return fields;
}

TEST(Installation, EveryTableHasItsExactFieldsInBothFolders) {
  TempDir dir;
  data::makeInstallation(dir.path());
  // An ASSERT inside the lambda returns only from the lambda, so a table with the wrong field
  // count stops its own field comparison but the other tables are still checked.
  auto check = [&](const std::string& folder, const store::TableDef& def) {
    // The file name is appended to the folder, while the table inside the file is looked up by
    // tableName().
    auto fields = fieldsInFile(dir / (folder + def.fileName), def.tableName());
    ASSERT_EQ(fields.size(), def.fields.size()) << def.fileName;
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].first, def.fields[i].name) << def.fileName;
      EXPECT_EQ(fields[i].second, declared(def.fields[i])) << def.fileName << " " << def.fields[i].name;
    }
  };
  for (const auto& def : data::schema::workingTables()) check("Data/", def);
  // Backup holds only the files named by backupTableFiles, each with the same layout as its
  // working table.
  for (const auto& name : data::schema::backupTableFiles()) check("Backup/", data::schema::table(name));
}

TEST(Installation, FoldersSettingsAndHelp) {
  TempDir dir;
  // The Type value given here, "Agent", is what ends up in System.ini, as checked below.
  data::makeInstallation(dir.path(), {"Agent", {}});
  for (const char* sub : {"Data", "Backup", "tmpin", "tmpout", "Ini", "ConvertTmp", "ConvertDB", "Help"})
    EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
  data::Config ini(dir / "System.ini");
  // canonical resolves links in the temporary path, so the expected folders are the real absolute
  // path, each with a trailing "/".
  auto real = std::filesystem::canonical(dir.path()).string() + "/";
  EXPECT_EQ(ini.readString("System", "DataDir"), real + "Data/");
  EXPECT_EQ(ini.readString("System", "BackupDir"), real + "Backup/");
  EXPECT_EQ(ini.readString("System", "SndTSDir"), real + "tmpout/");
  EXPECT_EQ(ini.readString("System", "Type"), "Agent");
  // Every key that names a folder (any key containing "Dir", plus TmpConvert and DBConvert) must
  // end with "/".
  for (const auto& [key, value] : ini.readSection("System")) {
    if (key.find("Dir") != std::string::npos || key == "TmpConvert" || key == "DBConvert") {
      EXPECT_EQ(value.back(), '/') << key;
    }
  }
  EXPECT_NE(testsupport::readFile(dir / "Help/Index.htm").find("<h1>Parcelink</h1>"), std::string::npos);
}

// The first installation is then changed by hand: one key gets a value of its own, one key is
// removed, Client gets a row, one backup table is deleted, and the help page is overwritten. The
// second run, given another Type, must restore only the missing key and file.
TEST(Installation, RunningAgainAddsOnlyWhatIsMissing) {
  TempDir dir;
  data::makeInstallation(dir.path());
  {
    data::Config ini(dir / "System.ini");
    ini.writeString("System", "DataDir", "/my/data/");
    ini.deleteKey("System", "TemName");
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "Data/Client.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "insert into Client (I_CODE) values ('C1')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::filesystem::remove(dir / "Backup/COrd.DAT");
  testsupport::writeFile(dir / "Help/Index.htm", "mine");

  auto report = data::makeInstallation(dir.path(), {"Other", {}});
  EXPECT_EQ(report.added, (std::vector<std::string>{"System.ini [System] TemName", "Backup/COrd.DAT"}));
  data::Config ini(dir / "System.ini");
  EXPECT_EQ(ini.readString("System", "DataDir"), "/my/data/");
  // Type stays at the first run's "Parcel"; the "Other" passed to the second run does not
  // overwrite an existing key.
  EXPECT_EQ(ini.readString("System", "Type"), "Parcel");
  EXPECT_EQ(ini.readString("System", "TemName"), "PLK");
  EXPECT_EQ(testsupport::readFile(dir / "Help/Index.htm"), "mine");
  ASSERT_EQ(sqlite3_open((dir / "Data/Client.DAT").c_str(), &db), SQLITE_OK);
  // Starts at -1, so a callback that never runs cannot be mistaken for a count.
  int rows = -1;
  sqlite3_exec(
      db, "select count(*) from Client",
      [](void* p, int, char** v, char**) {
        *static_cast<int*>(p) = std::atoi(v[0]);
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(rows, 1);
}

TEST(Installation, SecondRunGivesAnOlderInstallationItsKeyAndPinTable) {
  TempDir dir;
  data::InstallOptions older;
  // With ownKey false no Keys/own.pem is made, as in an older installation.
  older.ownKey = false;
  data::makeInstallation(dir.path(), older);
  for (const char* table :
       {"PinCert.DAT", "InBoxDocs.DAT", "OutBoxReceipt.DAT", "InBoxTrust.DAT", "OfferCert.DAT"})
    std::filesystem::remove(dir / "Data" / table);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "Data/Client.DAT").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "insert into Client (I_CODE) values ('C1')", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  auto report = data::makeInstallation(dir.path());
  // The five removed tables come back in the order listed, and the key is added last.
  EXPECT_EQ(report.added, (std::vector<std::string>{"Data/PinCert.DAT", "Data/InBoxDocs.DAT", "Data/OutBoxReceipt.DAT",
                                                "Data/InBoxTrust.DAT", "Data/OfferCert.DAT", "Keys/own.pem"}));
  EXPECT_TRUE(report.problems.empty());
  // The existing row is read back through the store's own connection, proving that Client.DAT was
  // left as it was.
  auto client = store::Connection::open(dir / "Data/Client.DAT", "Client");
  auto st = client->prepare("SELECT I_CODE FROM Client");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column(0).toString(), "C1");
  EXPECT_FALSE(st.step());
}

TEST(Installation, UnusableTableFileIsReportedAndLeftAlone) {
  TempDir dir;
  std::filesystem::create_directories(dir / "Data");
  // The lowercase name still matches the OutBox table, because schema lookup ignores case; its
  // content is not a table file.
  testsupport::writeFile(dir / "Data/outbox.dat", "not a table");
  auto report = data::makeInstallation(dir.path());
  ASSERT_EQ(report.problems.size(), 1u);
  EXPECT_NE(report.problems[0].find("outbox.dat"), std::string::npos) << report.problems[0];
  // The unusable file keeps its bytes, and no correctly spelt OutBox.DAT is created next to it.
  EXPECT_EQ(testsupport::readFile(dir / "Data/outbox.dat"), "not a table");
  EXPECT_FALSE(std::filesystem::exists(dir / "Data/OutBox.DAT"));
}

}  // namespace

namespace {

// Runs one or more SQL statements on `file`; sqlite3_open creates the file if it is absent. The
// SQLite error text is shown on failure and then freed.
void execSql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

}  // namespace

// An installation made before the mail server fields were 60 characters wide:
// setup widens the table in place and keeps every row, ids and all.
TEST(Installation, OlderMailServerTableIsWidenedWithItsRows) {
  TempDir dir;
  data::makeInstallation(dir.path());
  const auto file = dir / "Data/MailServer.DAT";
  std::filesystem::remove(file);
  // Hand-built like an older installation: three 20-character text fields and an index. The rows
  // use ids 3 and 7, with a gap, so keeping the ids can be told apart from renumbering.
  execSql(file,
          "CREATE TABLE MailServer (Host VARCHAR(20) NOT NULL, Account VARCHAR(20) NOT NULL, Password VARCHAR(20),"
          " Use BOOLEAN NOT NULL, IsSmtp BOOLEAN, IsPop3 BOOLEAN);"
          "CREATE INDEX ByHost ON MailServer (Host);"
          "INSERT INTO MailServer (rowid, Host, Account, Password, Use, IsSmtp, IsPop3) VALUES"
          " (3, 'smtp.example.test', 'ann', 'secret', 1, 1, 0), (7, 'pop.example.test:995', 'bob', NULL, 0, 0, 1);");

  auto report = data::makeInstallation(dir.path());
  EXPECT_TRUE(report.problems.empty());
  ASSERT_EQ(report.widened.size(), 1u);
  // One entry per table, listing each widened field with its old and new width.
  EXPECT_EQ(report.widened[0], "Data/MailServer.DAT (Host 20 -> 60, Account 20 -> 60, Password 20 -> 60)");

  auto fields = fieldsInFile(file, "MailServer");
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0].second, "VARCHAR(60)");
  EXPECT_EQ(fields[2].second, "VARCHAR(60)");
  EXPECT_EQ(fields[3].second, "BOOLEAN");

  // The rows as they were, and the table takes 60 characters now.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // ifnull turns the NULL password into '-', so sqlite3_column_text never hands a null pointer to
  // the string constructor below.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid, Host, Account, ifnull(Password, '-'), Use FROM MailServer ORDER BY rowid",
                               -1, &st, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string r;
    // Joins the five columns with "|", for example "3|smtp.example.test|ann|secret|1".
    for (int i = 0; i < 5; ++i) r += std::string(i ? "|" : "") + reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    rows.push_back(r);
  }
  sqlite3_finalize(st);
  int indexes = 0;
  // The callback counts result rows, so `indexes` is 1 only if the ByHost index survived the
  // widening.
  sqlite3_exec(db, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'ByHost'",
               [](void* n, int, char**, char**) { ++*static_cast<int*>(n); return 0; }, &indexes, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(rows, (std::vector<std::string>{"3|smtp.example.test|ann|secret|1", "7|pop.example.test:995|bob|-|0"}));
  EXPECT_EQ(indexes, 1);

  // Once wide, a second run leaves it alone.
  EXPECT_TRUE(data::makeInstallation(dir.path()).widened.empty());
}
