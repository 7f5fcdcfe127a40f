// The installation check, on fresh installations broken one way at a time as
// a disk, a user or another program breaks them.
#include "data/InstallationCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "data/Config.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "support/Installed.h"

namespace fs = std::filesystem;
using data::Problem;
using testsupport::Installed;

namespace {

// Joins the problems into one indented line each, as "[subject] message", so a failed assertion
// shows everything the check found; with no problems it gives " (none)" instead of an empty
// string.
std::string listed(const std::vector<Problem>& problems) {
  std::string s;
  for (const auto& p : problems) s += "\n  [" + p.subject + "] " + p.message;
  return s.empty() ? " (none)" : s;
}

// Times the check too: a locked file must not cost the busy wait of a post.
std::vector<Problem> timedCheck(const Installed& inst) {
  auto begin = std::chrono::steady_clock::now();
  auto problems = data::checkInstallation(inst.folder());
  // The bound is checked with EXPECT rather than ASSERT, so a slow check is reported but its
  // problems are still returned for the caller to examine.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  return problems;
}

TEST(InstallationCheck, FreshInstallationHasNoProblem) {
  Installed inst;
  // gtest evaluates a streamed message only when the assertion fails, so the second
  // checkInstallation call runs only to list the problems of a failed run.
  EXPECT_TRUE(timedCheck(inst).empty()) << listed(data::checkInstallation(inst.folder()));
  // Older installations have no ledger yet; the engine makes it when needed.
  fs::remove(inst.dir() / "Data/InBoxLoad.DAT");
  auto problems = timedCheck(inst);
  EXPECT_TRUE(problems.empty()) << listed(problems);
}

// ---- One broken table file at a time ----------------------------------------------

// Makes `file` (a table file of the installation) broken; what it returns is
// kept alive while the check runs (a lock held by another connection).
using Breaker = std::function<std::shared_ptr<void>(const fs::path& file)>;

// One way to break an installation. `name` becomes the test's name, `breakIt` does the damage to
// `file`, and `cause` must appear in the single problem's message. Cases with `needsPermissions`
// are skipped where file permissions do not stop the test user.
struct BrokenCase {
  const char* name;
  const char* file;  // relative to the installation folder
  Breaker breakIt;
  const char* cause;  // part of the message
  bool needsPermissions = false;
};
// Without this, gtest would print the struct as raw bytes, since it holds a std::function;
// printing only the name keeps failure output readable.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// An empty holder: the breaker leaves nothing that must stay alive during the check.
std::shared_ptr<void> none() { return nullptr; }

// The file made again from its layout, changed by `change`: a table someone
// rebuilt by hand.
Breaker rebuilt(std::function<void(store::TableDef&)> change) {
  return [change](const fs::path& file) {
    // The layout is looked up by the file's name, for example "OutBox.DAT" for Data/OutBox.DAT, so
    // the same breaker works in Data and Backup.
    store::TableDef def = data::schema::table(file.filename().string());
    change(def);
    // The old file is removed first, so the new file is made from the changed layout alone. It is
    // a sound table file whose only fault is the difference that `change` made.
    fs::remove(file);
    store::createTableFile(file, def);
    return none();
  };
}

void garblePagesAfterTheFirst(const fs::path& file) {
  std::string bytes = testsupport::readFile(file);
  // The first 4096 bytes stay intact, and in each later 4096-byte block, 512 bytes starting 1024
  // bytes in become 0x5a. A block is garbled only if more than 2048 bytes of the file lie past its
  // start. For a 12288-byte file, bytes 5120 to 5631 and 9216 to 9727 change, and the block at
  // 12288 is never reached.
  for (size_t page = 4096; page + 2048 < bytes.size(); page += 4096) bytes.replace(page + 1024, 512, 512, '\x5a');
  testsupport::writeFile(file, bytes);
}

// Each entry breaks exactly one file; the fixture checks that this file is the only problem and
// that the message names it and contains `cause`.
const BrokenCase kBroken[] = {
    {"ZeroBytes", "Data/CQuo.DAT",
     [](const fs::path& f) {
       fs::resize_file(f, 0);
       return none();
     },
     "empty (0 bytes)"},
    {"Truncated", "Data/Client.DAT",
     [](const fs::path& f) {
       fs::resize_file(f, fs::file_size(f) / 2);
       return none();
     },
     "damaged"},
    {"TextFile", "Data/Citem.DAT",
     [](const fs::path& f) {
       testsupport::writeFile(f, "I_ItemNo;I_ItemName\nA-1;Bolt\n");
       return none();
     },
     "Not a table file"},
    {"WrongTable", "Data/COrdsub.DAT",
     [](const fs::path& f) {
       // A copy of COrd.DAT is a sound table file, but the table inside it has the wrong name, so
       // the check must compare the table name with the file.
       fs::copy_file(f.parent_path() / "COrd.DAT", f, fs::copy_options::overwrite_existing);
       return none();
     },
     "holds the table COrd, not COrdsub"},
    {"FieldMissing", "Data/OutBox.DAT",
     rebuilt([](store::TableDef& d) { std::erase_if(d.fields, [](auto& f) { return f.name == "Attach"; }); }),
     "field Attach is missing"},
    {"FieldNarrower", "Backup/LSndRec.DAT", rebuilt([](store::TableDef& d) { d.fields[0].width = 10; }),
     "field I_NO is text(10), not text(14)"},
    {"FieldOfAnotherType", "Data/MailServer.DAT",
     rebuilt([](store::TableDef& d) { d.fields[3] = store::text("Use", 1, true); }),
     "field Use is text(1), not boolean"},
    {"Missing", "Backup/COrdsub.DAT",
     [](const fs::path& f) {
       fs::remove(f);
       return none();
     },
     "not found"},
    {"DamagedPage", "Data/LSndRec.DAT",
     [](const fs::path& f) {
       {
         // The rows sit inside their own block, so the Table's life ends and all its writes are
         // done before the bytes are garbled.
         store::Table log;
         log.setDatabaseFolder(f.parent_path());
         log.setTableName("LSndRec.DAT");
         log.open();
         // 400 rows make the file grow past its first 4096 bytes, so garblePagesAfterTheFirst has
         // blocks to damage; a fresh, near-empty file could be left untouched.
         for (int i = 0; i < 400; ++i) {
           log.append();
           log.setString("I_NO", "Q" + std::to_string(i));
           log.setString("TMPFILENM", "PLK" + std::to_string(i) + ".xml");
           log.post();
         }
       }
       garblePagesAfterTheFirst(f);
       return none();
     },
     "damaged"},
    {"LockedByAnotherWriter", "Backup/InBox.DAT",
     [](const fs::path& f) {
       auto writer = store::Connection::open(f, "InBox");
       // BEGIN IMMEDIATE takes the write lock and keeps the transaction open. Returning the
       // connection keeps the lock held until the test ends, and timedCheck requires that "locked"
       // is reported without waiting out the lock.
       writer->exec("BEGIN IMMEDIATE");
       return std::shared_ptr<void>(writer);
     },
     "locked"},
    {"ReadOnly", "Data/LUser.DAT",
     [](const fs::path& f) {
       // Read permission only, with no write bit; a process that ignores permissions could still
       // write, which is why this case sets needsPermissions.
       fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       return none();
     },
     "Cannot write", true},
    // The ledger may be absent, but one that is there must be sound.
    {"LedgerZeroBytes", "Data/InBoxLoad.DAT",
     [](const fs::path& f) {
       // An absent ledger is accepted, as the fresh-installation test shows, but an existing
       // zero-byte one is reported like any other empty table file.
       fs::resize_file(f, 0);
       return none();
     },
     "empty (0 bytes)"},
};

class BrokenTableFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenTableFile, IsTheOneProblemAndNamesTheFile) {
  const auto& c = GetParam();
  // Checked before the installation is made, so a skipped case builds nothing.
  if (c.needsPermissions && testsupport::permissionsIgnored()) GTEST_SKIP() << "file permissions do not stop root";
  Installed inst;
  const fs::path file = inst.dir() / c.file;
  // `held` lives until the end of the test, so a lock taken by the breaker lasts through the
  // check.
  auto held = c.breakIt(file);
  auto problems = timedCheck(inst);
  // Exactly one problem: the broken file must not also bring reports about other tables or
  // folders.
  ASSERT_EQ(problems.size(), 1u) << listed(problems);
  // The subject is the full path as a string, not the relative name from the case.
  EXPECT_EQ(problems[0].subject, file.string());
  EXPECT_NE(problems[0].message.find(file.string()), std::string::npos) << problems[0].message;
  EXPECT_NE(problems[0].message.find(c.cause), std::string::npos) << problems[0].message;
}

// The name generator gives each case a readable test name such as Cases/BrokenTableFile.ZeroBytes.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenTableFile, ::testing::ValuesIn(kBroken),
                         [](const auto& p) { return std::string(p.param.name); });

// The check must only read. The bytes of one table file are compared before and after, and no
// "-journal" file, which SQLite leaves behind when it writes, may appear in Data.
TEST(InstallationCheck, CheckingChangesNothing) {
  Installed inst;
  const fs::path file = inst.dir() / "Data/GetI_No.DAT";
  std::string before = testsupport::readFile(file);
  auto problems = data::checkInstallation(inst.folder());
  EXPECT_TRUE(problems.empty()) << listed(problems);
  EXPECT_EQ(testsupport::readFile(file), before);
  for (const auto& entry : fs::directory_iterator(inst.dir() / "Data"))
    EXPECT_EQ(entry.path().filename().string().find("-journal"), std::string::npos) << entry.path();
}

// ---- The folder keys of System.ini ---------------------------------------------------

struct FolderCase {
  const char* name;
  const char* key;
  const char* value;  // "@DIR@" is the installation folder; nullptr removes the key
  const char* cause;  // part of the one message naming the key; nullptr: no problem at all
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

// Each case changes one key of the [System] section. The last case shows that a relative value is
// accepted and brings no problem at all.
const FolderCase kFolders[] = {
    {"DataDirEmpty", "DataDir", "", "not set"},
    {"BackupDirKeyMissing", "BackupDir", nullptr, "not set"},
    {"IniSDirNowhere", "IniSDir", "@DIR@Nowhere/", "does not exist"},
    {"TmpConvertIsAFile", "TmpConvert", "@DIR@System.ini", "is not a folder"},
    {"DataDirWithoutTrailingSlash", "DataDir", "@DIR@Data", "does not end with \"/\""},
    {"BackupDirWithoutTables", "BackupDir", "@DIR@tmpout/", "holds none of its tables"},
    {"RelativeFoldersAreTakenFromTheProgramFolder", "DataDir", "Data/", nullptr},
};

class FolderKey : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderKey, IsReportedOnceByItsKey) {
  const auto& c = GetParam();
  Installed inst;
  {
    data::Config ini(inst.dir() / "System.ini");
    if (c.value) {
      std::string value = c.value;
      // `rfind(prefix, 0) == 0` tests for a leading "@DIR@", and substr(5) drops those five
      // characters. For example, "@DIR@Nowhere/" becomes the installation folder followed by
      // "Nowhere/".
      if (value.rfind("@DIR@", 0) == 0) value = inst.folder() + value.substr(5);
      ini.writeString("System", c.key, value);
    } else {
      ini.deleteKey("System", c.key);
    }
  }
  auto problems = timedCheck(inst);
  // A null cause means the changed value must be accepted, so no problem at all is allowed.
  if (!c.cause) {
    EXPECT_TRUE(problems.empty()) << listed(problems);
    return;
  }
  // A folder that cannot be used is one line, not one per table in it.
  ASSERT_EQ(problems.size(), 1u) << listed(problems);
  // For a folder key the subject is the key's name, not a path.
  EXPECT_EQ(problems[0].subject, c.key);
  EXPECT_NE(problems[0].message.find(c.key), std::string::npos) << problems[0].message;
  EXPECT_NE(problems[0].message.find(c.cause), std::string::npos) << problems[0].message;
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderKey, ::testing::ValuesIn(kFolders),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InstallationCheck, EveryProblemIsListedKeysFirstThenDataThenBackup) {
  Installed inst;
  // The files are broken in the opposite order to the expected listing, so the order checked below
  // comes from the check itself, not from the order of the damage.
  fs::resize_file(inst.dir() / "Backup/OutBox.DAT", 0);
  fs::resize_file(inst.dir() / "Data/XTblini.DAT", 0);
  data::Config(inst.dir() / "System.ini").writeString("System", "RcvTSDir", "");
  auto problems = timedCheck(inst);
  std::vector<std::string> subjects;
  for (const auto& p : problems) subjects.push_back(p.subject);
  // The order is the System.ini key first, then the Data table, then the Backup table.
  EXPECT_EQ(subjects, (std::vector<std::string>{"RcvTSDir", (inst.dir() / "Data/XTblini.DAT").string(),
                                                (inst.dir() / "Backup/OutBox.DAT").string()}))
      << listed(problems);
}

TEST(InstallationCheck, WithoutSystemIniThatIsAllItSays) {
  Installed inst;
  fs::remove(inst.dir() / "System.ini");
  // Without System.ini the check stops at that one problem: it reports no folder or table faults,
  // since it cannot tell where the folders are.
  auto problems = data::checkInstallation(inst.folder());
  ASSERT_EQ(problems.size(), 1u) << listed(problems);
  EXPECT_EQ(problems[0].message, "Can Not Find System.ini in the Default Directory");
}

}  // namespace
