/*
 * Tests data::Config against a System.ini in a per-test folder. Each test writes raw bytes with
 * putFile, builds a Config, and compares readString and valueExists results or the file's exact
 * bytes afterwards. Lookups ignore case and stray spaces, values are taken verbatim, and a write
 * changes only its own line or places a new key by fixed rules. A refused write throws ConfigError
 * and leaves the file and the in-memory values as they were. A Config reads the file when
 * constructed and sees another object's write only after reload. SystemValues is checked
 * separately for order and first-wins lookup.
 */
#include "data/Config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace data {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Each test gets its own program folder with a System.ini in it.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and test name make the folder unique to this test run.
    folder_ = fs::temp_directory_path() /
              ("parcelink-config-" + std::to_string(::getpid()) + "-" + info->name());
    // Clears what an earlier run with the same name may have left.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ini_ = folder_ / "System.ini";
  }
  void TearDown() override {
    // A test may have left the folder read-only.
    std::error_code ec;
    // A 0555 folder would stop remove_all from deleting its entries. The error_code forms keep
    // TearDown from throwing.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }

  void putFile(const std::string& text) const {
    // Binary and trunc write the bytes as given, so CRLF endings and byte order marks reach the
    // file unchanged.
    std::ofstream out(ini_, std::ios::binary | std::ios::trunc);
    out << text;
  }
  std::string fileText() const {
    std::ifstream in(ini_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Used to show that no temporary file is left beside System.ini.
  std::vector<std::string> folderNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_;
  fs::path ini_;
};

TEST_F(ConfigTest, FindsSectionsAndKeysWithoutRegardToCase) {
  // "[ setup ]" and "  HostName  =" show that spaces around section names and keys are ignored
  // when matching.
  putFile(
      "[System]\n"
      "DataDir=/srv/parcelink/Data/\n"
      "[ setup ]\n"
      "  HostName  =mail.example.com\n");
  const Config config(ini_);

  struct Case {
    const char* section;
    const char* key;
    bool exists;
    const char* value;
  };
  const Case cases[] = {
      {"System", "DataDir", true, "/srv/parcelink/Data/"},
      {"SYSTEM", "datadir", true, "/srv/parcelink/Data/"},
      {"system", "DATADIR", true, "/srv/parcelink/Data/"},
      {"Setup", "HostName", true, "mail.example.com"},
      {"SETUP", "hostname", true, "mail.example.com"},
      {"System", "BackupDir", false, ""},  // missing key
      {"Backup", "DataDir", false, ""},    // missing section
      {"Setup", "DataDir", false, ""},     // key of another section
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " / " + c.key);
    EXPECT_EQ(config.valueExists(c.section, c.key), c.exists);
    EXPECT_EQ(config.readString(c.section, c.key), c.value);
  }
  EXPECT_TRUE(config.sectionExists("SETUP"));
  EXPECT_FALSE(config.sectionExists("Backup"));
}

TEST_F(ConfigTest, ValuesAreTakenVerbatim) {
  struct Case {
    const char* file;
    const char* value;
  };
  // Only the first '=' splits a line, spaces and quotes stay, a ';' after '=' is part of the
  // value, the CR of a CRLF line is dropped, and a leading byte order mark is skipped.
  const Case cases[] = {
      {"[S]\nK=C:\\Program Files\\Parcelink\\\n", "C:\\Program Files\\Parcelink\\"},
      {"[S]\nK= padded  \n", " padded  "},
      {"[S]\nK=a=b=c\n", "a=b=c"},
      {"[S]\nK=\"quoted\" 'too'\n", "\"quoted\" 'too'"},
      {"[S]\nK=台北市信義路五段\n", "台北市信義路五段"},
      {"[S]\nK=;not a comment\n", ";not a comment"},
      {"[S]\nK=\n", ""},
      {"[S]\r\nK=crlf value\r\n", "crlf value"},
      {"[S]\nK=no final line end", "no final line end"},
      {"\xEF\xBB\xBF[S]\nK=after a byte order mark\n", "after a byte order mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    putFile(c.file);
    const Config config(ini_);
    EXPECT_TRUE(config.valueExists("S", "K"));
    EXPECT_EQ(config.readString("S", "K"), c.value);
  }
}

TEST_F(ConfigTest, CommentsDuplicatesAndStrayLines) {
  // The first DataDir and the first Type win. The later [SYSTEM] block still adds BackupDir to the
  // same section.
  putFile(
      "Orphan=before any section\n"
      "[System]\n"
      "; DataDir=/commented/\n"
      "  # Type=hash comment\n"
      "DataDir=/first/\n"
      "Type=A\n"
      "just some words\n"
      "DataDir=/second/\n"
      "[Broken\n"
      "[Setup]\n"
      "HostName=h\n"
      "[SYSTEM]\n"
      "Type=B\n"
      "BackupDir=/backup/\n");
  const Config config(ini_);

  EXPECT_EQ(config.readString("System", "DataDir"), "/first/");
  EXPECT_EQ(config.readString("System", "Type"), "A");
  EXPECT_EQ(config.readString("System", "BackupDir"), "/backup/");
  // A key before any section belongs to none, not even to an empty section name.
  EXPECT_FALSE(config.valueExists("", "Orphan"));
  // A header without its closing bracket does not open a section.
  EXPECT_FALSE(config.sectionExists("Broken"));
  // Entries come in order of first appearance, one per key, merged across both System blocks.
  EXPECT_EQ(config.readSection("system"),
            (Entries{{"DataDir", "/first/"}, {"Type", "A"}, {"BackupDir", "/backup/"}}));
  EXPECT_EQ(config.readSystemValues().entries(), config.readSection("System"));
}

TEST_F(ConfigTest, MissingFileReadsEmptyAndIsCreatedByTheFirstWrite) {
  Config config(ini_);
  EXPECT_FALSE(config.sectionExists("System"));
  EXPECT_EQ(config.readString("System", "DataDir"), "");
  EXPECT_TRUE(config.readSystemValues().empty());

  // Deleting a key that is not there leaves the file uncreated.
  config.deleteKey("Setup", "HostName");
  EXPECT_FALSE(fs::exists(ini_)) << "deleting an absent key must not write";

  config.writeString("Setup", "HostName", "parcelink.example.com");
  // The first write creates the file with only the section and the key.
  EXPECT_EQ(fileText(), "[Setup]\nHostName=parcelink.example.com\n");
}

TEST_F(ConfigTest, UnreadableOrUnwritablePathThrows) {
  fs::create_directory(ini_);  // a folder where the file should be
  // A folder at the file's path fails already at construction.
  EXPECT_THROW(Config{ini_}, ConfigError);

  // A missing folder is not an error until the first write, whose message names the path.
  Config inMissingFolder(folder_ / "absent" / "System.ini");
  try {
    inMissingFolder.writeString("System", "Type", "PL");
    FAIL() << "expected ConfigError";
  } catch (const ConfigError& e) {
    EXPECT_NE(std::string(e.what()).find("absent/System.ini"), std::string::npos) << e.what();
  }
}

TEST_F(ConfigTest, WriteChangesOnlyTheValueOfThatLine) {
  const std::string before =
      "; Parcelink settings, edited by hand\n"
      "\n"
      "[System]\n"
      "  DATADIR = /old/data/\n"
      "# the backup folder moved in March\n"
      "BackupDir=/srv/backup/\n"
      "Custom=kept by the user\n"
      "\n"
      "[Unknown]\n"
      "anything=goes\n"
      "[Setup]\n"
      "SMTP=smtp.example.com\n";
  putFile(before);
  // The mode is set here to check that the write keeps it.
  fs::permissions(ini_, fs::perms(0640));

  Config config(ini_);
  config.writeString("system", "datadir", "/new/data/");

  std::string expected = before;
  // The 22-character line "  DATADIR = /old/data/" keeps its indentation, its own key spelling and
  // the space before '='. The new value follows '=' directly, and every other line is unchanged.
  expected.replace(expected.find("  DATADIR = /old/data/"), 22, "  DATADIR =/new/data/");
  EXPECT_EQ(fileText(), expected);
  EXPECT_EQ(config.readString("System", "DataDir"), "/new/data/");
  EXPECT_EQ(fs::status(ini_).permissions(), fs::perms(0640));
  EXPECT_EQ(folderNames(), std::vector<std::string>{"System.ini"}) << "temporary file left behind";
}

TEST_F(ConfigTest, PlacesNewKeysAndSections) {
  struct Case {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* after;
  };
  // A new key goes after the section's last key and ahead of trailing blanks and comments. A new
  // section gets a blank line before it unless the file already ends blank. Each file's line end
  // and byte order mark are kept.
  const Case cases[] = {
      {"after the last key, before the section's closing comments",
       "[System]\nA=1\n; about B\nB=2\n\n; about setup\n[Setup]\nX=1\n", "System", "C",
       "[System]\nA=1\n; about B\nB=2\nC=v\n\n; about setup\n[Setup]\nX=1\n"},
      {"right after the header of a section without keys", "[Setup]\n; nothing yet\n[System]\nA=1\n", "Setup",
       "SMTP", "[Setup]\nSMTP=v\n; nothing yet\n[System]\nA=1\n"},
      {"new section after a blank line", "[System]\nA=1\n", "Setup", "SMTP",
       "[System]\nA=1\n\n[Setup]\nSMTP=v\n"},
      {"new section when the file already ends blank", "[System]\nA=1\n\n", "Setup", "SMTP",
       "[System]\nA=1\n\n[Setup]\nSMTP=v\n"},
      {"new section in an empty file", "", "Setup", "SMTP", "[Setup]\nSMTP=v\n"},
      {"last line without a line end", "[System]\nA=1", "System", "B", "[System]\nA=1\nB=v\n"},
      {"duplicate section: the first block takes the key", "[System]\nA=1\n[Setup]\nX=1\n[system]\nB=2\n",
       "System", "C", "[System]\nA=1\nC=v\n[Setup]\nX=1\n[system]\nB=2\n"},
      {"duplicate section: a key of the later block changes there",
       "[System]\nA=1\n[Setup]\nX=1\n[system]\nB=2\n", "System", "b",
       "[System]\nA=1\n[Setup]\nX=1\n[system]\nB=v\n"},
      {"duplicate key: the first line changes", "[System]\nA=1\nA=2\n", "System", "A", "[System]\nA=v\nA=2\n"},
      {"CRLF file, new key", "[System]\r\nA=1\r\n; c\r\n", "System", "B", "[System]\r\nA=1\r\nB=v\r\n; c\r\n"},
      {"CRLF file, new section", "[System]\r\nA=1\r\n", "Setup", "SMTP",
       "[System]\r\nA=1\r\n\r\n[Setup]\r\nSMTP=v\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[System]\nA=1\n", "System", "B", "\xEF\xBB\xBF[System]\nA=1\nB=v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    putFile(c.before);
    Config config(ini_);
    config.writeString(c.section, c.key, "v");
    EXPECT_EQ(fileText(), c.after);
    EXPECT_EQ(config.readString(c.section, c.key), "v");
    // A fresh Config must read the same value back from the file.
    EXPECT_EQ(Config(ini_).readString(c.section, c.key), "v");
  }
}

// The mail box window saves the host name by deleting the key and writing it again.
TEST_F(ConfigTest, DeleteThenWriteMovesTheKeyToTheEndOfItsSection) {
  // Setup holds the key twice in different letter case, and System holds a key of the same name.
  putFile(
      "[Setup]\r\n"
      "HostName=old.example.com\r\n"
      "SMTP=smtp.example.com\r\n"
      "hostname=stale duplicate\r\n"
      "; servers\r\n"
      "\r\n"
      "[System]\r\n"
      "HostName=not this one\r\n");
  Config config(ini_);

  config.deleteKey("Setup", "HOSTNAME");
  EXPECT_FALSE(config.valueExists("Setup", "HostName"));
  config.writeString("Setup", "HostName", "new.example.com");

  // Both Setup lines are gone and the new one comes after SMTP, before the comment. System's
  // HostName and the CRLF endings stay.
  EXPECT_EQ(fileText(),
            "[Setup]\r\n"
            "SMTP=smtp.example.com\r\n"
            "HostName=new.example.com\r\n"
            "; servers\r\n"
            "\r\n"
            "[System]\r\n"
            "HostName=not this one\r\n");
}

// The mail box's way of setting a key: a value it refuses must not cost the
// line that was there.
TEST_F(ConfigTest, RewriteMovesTheKeyToTheEndAndARefusedValueKeepsTheOldLine) {
  putFile("[Setup]\nHostName=old.example.com\nSMTP=smtp.example.com\nhostname=stale duplicate\n\n[System]\nX=1\n");
  Config config(ini_);
  const std::string before = fileText();
  // The value is checked before anything is removed, so a refused value leaves the file unchanged.
  EXPECT_THROW(config.rewriteString("Setup", "HostName", "new\nvalue"), ConfigError);
  EXPECT_EQ(fileText(), before);

  config.rewriteString("Setup", "HOSTNAME", "new.example.com");
  // Both old lines are removed and the key is written as spelled in the call, "HOSTNAME", after
  // the last key and before the blank line.
  EXPECT_EQ(fileText(), "[Setup]\nSMTP=smtp.example.com\nHOSTNAME=new.example.com\n\n[System]\nX=1\n");
  EXPECT_EQ(folderNames(), std::vector<std::string>{"System.ini"}) << "no temporary file left";
}

TEST_F(ConfigTest, OtherHoldersSeeAWriteAfterReload) {
  putFile("[System]\nDataDir=/old/\n");
  Config held(ini_);
  Config(ini_).writeString("System", "DataDir", "/new/");

  // The held object keeps what it read at construction until reload is called.
  EXPECT_EQ(held.readString("System", "DataDir"), "/old/");
  held.reload();
  EXPECT_EQ(held.readString("System", "DataDir"), "/new/");
}

TEST_F(ConfigTest, RefusesWritesThatWouldCorruptTheFile) {
  const std::string before = "[Setup]\nHostName=h\n";
  putFile(before);
  Config config(ini_);

  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  // Line breaks or CR in a value, '=', a leading ';', brackets or blanks in a key, and ']' or a
  // line break in a section name would all change how the file parses.
  const Case cases[] = {
      {"Setup", "HostName", "line\nbreak"},
      {"Setup", "HostName", "line\r\nbreak"},
      {"Setup", "HostName", "trailing\r"},
      {"Setup", "Host=Name", "v"},
      {"Setup", "; HostName", "v"},
      {"Setup", "[HostName]", "v"},
      {"Setup", "  ", "v"},
      {"Set]up", "HostName", "v"},
      {"Set\nup", "HostName", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " / " + c.key + " / " + c.value);
    EXPECT_THROW(config.writeString(c.section, c.key, c.value), ConfigError);
    EXPECT_EQ(fileText(), before);
    // The refused write changes neither the file nor the value the object holds.
    EXPECT_EQ(config.readString("Setup", "HostName"), "h");
  }
}

TEST_F(ConfigTest, WritesThroughALinkAndKeepsIt) {
  const fs::path real = folder_ / "shared.ini";
  {
    std::ofstream(real, std::ios::binary) << "[System]\nType=PL\n";
  }
  // A relative link, resolved against the folder.
  fs::create_symlink("shared.ini", ini_);

  Config(ini_).writeString("System", "Type", "PL2");

  // The write replaces the linked file's content, not the link itself, which stays a link.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(ini_)));
  EXPECT_EQ(fileText(), "[System]\nType=PL2\n");
}

// Permission bits do not stop root (or a process with CAP_DAC_OVERRIDE), so
// these tests skip when the protection turns out not to hold.
class ReadOnlyConfigTest : public ConfigTest {
 protected:
  const std::string before_ = "[System]\nDataDir=/data/\n";

  // The error must name the file, and both the file and the held value must stay as they were.
  void expectRefusedWrite(Config& config) const {
    try {
      config.writeString("System", "DataDir", "/changed/");
      ADD_FAILURE() << "expected ConfigError";
    } catch (const ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(ini_.string()), std::string::npos) << e.what();
    }
    EXPECT_EQ(fileText(), before_);
    EXPECT_EQ(config.readString("System", "DataDir"), "/data/");
  }
};

TEST_F(ReadOnlyConfigTest, ReadOnlyFolderThrowsAndLeavesTheFile) {
  putFile(before_);
  Config config(ini_);
  fs::permissions(folder_, fs::perms(0555));
  // Checked after the chmod: for root the bits do not bind, and the test skips.
  if (::access(folder_.c_str(), W_OK) == 0) GTEST_SKIP() << "permission bits do not bind this user";

  expectRefusedWrite(config);
  // No temporary file was created, or any that was is gone.
  EXPECT_EQ(folderNames(), std::vector<std::string>{"System.ini"});
}

TEST_F(ReadOnlyConfigTest, ReadOnlyFileThrowsAndLeavesTheFile) {
  putFile(before_);
  Config config(ini_);
  fs::permissions(ini_, fs::perms(0444));
  if (::access(ini_.c_str(), W_OK) == 0) GTEST_SKIP() << "permission bits do not bind this user";

  expectRefusedWrite(config);
  // The failed write leaves the 0444 mode as it was.
  EXPECT_EQ(fs::status(ini_).permissions(), fs::perms(0444));
}

TEST(SystemValuesTest, KeepsOrderAndTheFirstOfDuplicateKeysWins) {
  const SystemValues values({{"DataDir", "/a/"}, {"Type", "PL"}, {"datadir", "/b/"}, {"Empty", ""}});

  // entries() keeps every pair in order, including the case-variant duplicate.
  EXPECT_EQ(values.entries(), (Entries{{"DataDir", "/a/"}, {"Type", "PL"}, {"datadir", "/b/"}, {"Empty", ""}}));
  // Lookups ignore case and return the first match, so "DATADIR" finds "/a/" and not "/b/".
  EXPECT_EQ(values.value("DATADIR"), "/a/");
  EXPECT_EQ(values.value("type"), "PL");
  // A key with an empty value still counts as present; a missing key reads as empty.
  EXPECT_TRUE(values.contains("Empty"));
  EXPECT_FALSE(values.contains("BackupDir"));
  EXPECT_EQ(values.value("BackupDir"), "");
  EXPECT_TRUE(SystemValues().empty());
  EXPECT_FALSE(values.empty());
}

}  // namespace
}  // namespace data
