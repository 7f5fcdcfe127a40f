// Keyed loads: a received file is loaded once per key whatever happens
// around it, and a broken installation is told apart from a refused file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "EngineSupport.h"
#include "store/Connection.h"
#include "support/TempDir.h"

using enginetest::engine;
using enginetest::Site;

namespace fs = std::filesystem;

namespace {

// Two installations: a packs documents and b receives them. newFile holds A's quotation 500 as a
// new document, and replyFile holds quotation 501 as a reply to B's order 77. The test results
// treat 1 as loaded, 2 as already loaded under that key, 0 as a refused file and -1 as a broken
// installation.
class LoadOnce : public ::testing::Test {
 protected:
  // Quotation 501 and its lines are appended only after 500 has been packed, and packed takes only
  // the single number it is given, so each file carries one document.
  void SetUp() override {
    // A's quotation 500 with two lines, packed; B's order 77 with one line.
    appendRows(a, "CQuo.DAT", {{"CATEGORY", "1"}, {"I_NO", "500"}, {"I_CODE", "A01"}, {"U_CODE", "B01"}});
    for (const char* num : {"500-1", "500-2"})
      appendRows(a, "CQuosub.DAT", {{"I_NUM", num}, {"I_NO", "500"}, {"I_ITEMNO", num}});
    a.use();
    newFile = packed("500");

    appendRows(b, "COrd.DAT", {{"CATEGORY", "1"}, {"I_NO", "77"}, {"I_CODE", "B01"}});
    appendRows(b, "COrdsub.DAT", {{"I_NUM", "77-1"}, {"I_NO", "77"}});
    appendRows(a, "CQuo.DAT", {{"CATEGORY", "1"}, {"I_NO", "501"}, {"U_NO", "77"}});
    appendRows(a, "CQuosub.DAT", {{"I_NUM", "501-1"}, {"I_NO", "501"}, {"U_NUM", "77-1"}, {"I_PRICE", "3"}});
    appendRows(a, "CQuosub.DAT", {{"I_NUM", "501-2"}, {"I_NO", "501"}, {"I_ITEMNO", "NEW"}});
    replyFile = packed("501");
    b.use();
  }

  // Writes exactly one row per call. The shared cursor is closed first because it may still be
  // open on another table, and it is closed again after post so the next call can switch tables.
  static void appendRows(Site& s, const std::string& table, const std::map<std::string, std::string>& row) {
    auto& t = s.dm().tblClieItem;  // any cursor of the data module will do
    t.close();
    t.setTableName(table);
    t.open();
    t.append();
    for (const auto& [k, v] : row) t.setString(k, v);
    t.post();
    t.close();
  }

  std::string packed(const std::string& no) {
    // A fresh temporary name in a's tmpout folder, with prefix PLK and extension .dss, so every
    // call packs into its own file.
    std::string file = engine().GetTempFileName((a.folder() + "tmpout/").c_str(), "PLK", ".dss");
    EXPECT_EQ(engine().DBToStream(file.c_str(), no.c_str(), no.c_str(), a.ini("").c_str()), 1);
    return file;
  }
  // New documents go through PLMailToDBOnce and replies through StreamToDBOnce, both with b's
  // default settings and the given key.
  int loadNew(const std::string& key) { return engine().PLMailToDBOnce(newFile.c_str(), b.ini("").c_str(), key.c_str()); }
  int loadReply(const std::string& key) {
    return engine().StreamToDBOnce(replyFile.c_str(), b.ini("").c_str(), key.c_str());
  }

  Site a, b;
  std::string newFile, replyFile;
};

TEST_F(LoadOnce, SecondCallUnderTheSameKeyChangesNothing) {
  ASSERT_EQ(loadNew("1:new"), 1);
  ASSERT_EQ(loadReply("2:reply"), 1);
  auto before = b.dumpAll();
  // Even with the file gone since: the ledger answers before the file is read.
  fs::remove(newFile);
  // A 2 here is the only evidence that the ledger answered, since newFile no longer exists.
  EXPECT_EQ(loadNew("1:new"), 2);
  EXPECT_EQ(loadReply("2:reply"), 2);
  EXPECT_EQ(b.dumpAll(), before);
  // Two lines means 77-1 plus 501-2, so the repeated reply added nothing.
  ASSERT_EQ(b.rows("COrdsub.DAT", "I_NO = '77'").size(), 2u) << "the reply's new line is there once";
  auto ledger = b.rows("InBoxLoad.DAT");
  ASSERT_EQ(ledger.size(), 2u);
  // The ledger keeps one row per key in load order. For the new document, I_NO is the number B
  // gave its order (the one whose U_NO is 500); for the reply, it is the answered order 77.
  EXPECT_EQ(ledger[0]["I_NO"], b.rows("COrd.DAT", "U_NO = '500'").at(0)["I_NO"]) << "the document the load wrote";
  EXPECT_EQ(ledger[1]["I_NO"], "77");
}

TEST_F(LoadOnce, AnotherKeyLoadsAgainAndNoKeyKeepsNoLedger) {
  ASSERT_EQ(loadNew("1:new"), 1);
  EXPECT_EQ(loadNew("9:new"), 1) << "a second mail with the same file is a second document";
  // An empty key loads every time but is not written to the ledger, so two ledger rows remain
  // while three orders exist.
  EXPECT_EQ(loadNew(""), 1);
  EXPECT_EQ(b.rows("COrd.DAT", "U_NO = '500'").size(), 3u);
  EXPECT_EQ(b.rows("InBoxLoad.DAT").size(), 2u);
}

TEST_F(LoadOnce, RefusedFileIsZeroAndSaysWhy) {
  testsupport::writeFile(newFile, "not an exchange file");
  auto before = b.dumpAll();
  EXPECT_EQ(loadNew("1:new"), 0);
  EXPECT_NE(std::string(engine().EngineLastError()), "");
  EXPECT_EQ(b.dumpAll(), before);
  // If a refusal were recorded under the key, this second call would return 2 instead of 0.
  EXPECT_EQ(loadNew("1:new"), 0) << "a refusal records nothing";
}

// Several loads in one transaction: each gets the result it would get alone.
struct GroupLoad {
  // A pointer, so the fixture's string must outlive the call; the tests pass the fixture's own
  // members.
  const std::string* file;
  std::string settings, key;
  // Set to 1 in these tests for the reply file and 0 for new documents.
  int32_t reply;
};

// The group's char pointers point into `loads`, which must outlive the call. Each result starts as
// -99, so a slot the engine never fills stays visible. `tried` receives LoadManyOnce's return
// value.
std::vector<int32_t> loadMany(const std::vector<GroupLoad>& loads, int32_t& tried) {
  std::vector<ParcelinkKeyedLoad> group;
  for (const auto& l : loads) group.push_back({l.file->c_str(), l.settings.c_str(), l.key.c_str(), l.reply, nullptr});
  std::vector<int32_t> results(loads.size(), -99);
  tried = engine().LoadManyOnce(int32_t(group.size()), group.data(), results.data());
  return results;
}

TEST_F(LoadOnce, GroupGivesEachLoadItsOwnResult) {
  std::string hostile = b.folder() + "tmpin/hostile.dss";
  testsupport::writeFile(hostile, "not an exchange file");
  int32_t tried = 0;
  auto results = loadMany({{&newFile, b.ini(""), "1:new", 0},
                           {&hostile, b.ini(""), "2:bad", 0},
                           {&replyFile, b.ini(""), "3:reply", 1},
                           {&newFile, b.ini(""), "1:new", 0}},
                          tried);
  // The fourth load repeats key 1:new from the first and gets 2 within the same group.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 0, 1, 2})) << "a refusal holds no other load back";
  EXPECT_EQ(tried, 4);
  // EngineLoadError is indexed like the group: slot 1, the hostile file, has a message, and slot 0
  // has none.
  EXPECT_NE(std::string(engine().EngineLoadError(1)), "");
  EXPECT_EQ(std::string(engine().EngineLoadError(0)), "");
  EXPECT_EQ(b.rows("COrd.DAT", "U_NO = '500'").size(), 1u) << "one key, one document, even within one group";
  EXPECT_EQ(b.rows("COrdsub.DAT", "I_NO = '77'").size(), 2u) << "the reply's new line once";
  // Two ledger rows: 1:new and 3:reply; the refused 2:bad is not recorded.
  EXPECT_EQ(b.rows("InBoxLoad.DAT").size(), 2u);

  // Called again, as after a crash that came after the commit.
  results = loadMany({{&newFile, b.ini(""), "1:new", 0}, {&replyFile, b.ini(""), "3:reply", 1}}, tried);
  EXPECT_EQ(results, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(b.rows("COrdsub.DAT", "I_NO = '77'").size(), 2u);
}

TEST_F(LoadOnce, GroupStopsAtABrokenLoadAndKeepsTheOnesBefore) {
  std::string missing = b.ini("missing.ini");
  // Settings that name tables absent from b's data folder, so only the second load cannot run.
  testsupport::writeFile(missing, "[Exchange]\nHeaderTable=Gone.DAT\nLineTable=Gonesub.DAT\n");
  int32_t tried = 0;
  auto results = loadMany(
      {{&newFile, b.ini(""), "1:new", 0}, {&newFile, missing, "2:new", 0}, {&newFile, b.ini(""), "3:new", 0}}, tried);
  // The third load is never tried, so tried is 2, and the first load's order and ledger row stay.
  EXPECT_EQ(results, (std::vector<int32_t>{1, -1, PARCELINK_NOT_TRIED}));
  EXPECT_EQ(tried, 2);
  EXPECT_NE(std::string(engine().EngineLoadError(1)).find("Gone.DAT"), std::string::npos)
      << engine().EngineLoadError(1);
  EXPECT_EQ(b.rows("COrd.DAT", "U_NO = '500'").size(), 1u) << "the load before the broken one is kept";
  ASSERT_EQ(b.rows("InBoxLoad.DAT").size(), 1u);
  EXPECT_EQ(b.rows("InBoxLoad.DAT")[0]["LOADKEY"], "1:new");
}

TEST_F(LoadOnce, GroupLeavesWhatOneTransactionCannotHoldForTheNextCall) {
  // Each database folder brings its own five table files; SQLite attaches
  // at most ten besides the first.
  Site c, d;
  // Writes settings into s's own folder that point DataDir at s's data, so a load from b's file
  // lands in that site's tables.
  auto into = [](Site& s) {
    std::string f = s.ini("into.ini");
    testsupport::writeFile(f, "[Exchange]\nDataDir=" + s.data() + "\n");
    return f;
  };
  int32_t tried = 0;
  auto results = loadMany(
      {{&newFile, b.ini(""), "1:new", 0}, {&newFile, into(c), "1:new", 0}, {&newFile, into(d), "1:new", 0}}, tried);
  // The third site's folder is left untried; a separate call with only that load then succeeds,
  // and each site ends with one order.
  EXPECT_EQ(results, (std::vector<int32_t>{1, 1, PARCELINK_NOT_TRIED}));
  EXPECT_EQ(tried, 2);
  EXPECT_TRUE(d.rows("COrd.DAT").empty());
  results = loadMany({{&newFile, into(d), "1:new", 0}}, tried);
  EXPECT_EQ(results, (std::vector<int32_t>{1}));
  for (Site* s : {&b, &c, &d}) EXPECT_EQ(s->rows("COrd.DAT", "U_NO = '500'").size(), 1u);
}

// Installations that cannot be used: -1, the file named, nothing changed.
struct Broken {
  const char* what;
  const char* file;  // the table file named in the message
  // Damages the given site's files before the load.
  std::function<void(Site&)> breakIt;
};

// Reuses the LoadOnce fixture, so b and newFile are ready before breakIt runs.
class BrokenInstallation : public LoadOnce, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenInstallation, IsMinusOneNamingTheFile) {
  GetParam().breakIt(b);
  EXPECT_EQ(loadNew("1:new"), -1);
  std::string why = engine().EngineLastError();
  EXPECT_NE(why.find(GetParam().file), std::string::npos) << why;
  // When the data folder still exists, COrd.DAT holds only order 77 from SetUp.
  if (fs::exists(b.data())) EXPECT_EQ(b.rows("COrd.DAT").size(), 1u) << "nothing loaded";
}

void replaceWith(Site& s, const std::string& table, const std::string& content) {
  testsupport::writeFile(s.data() + table, content);
}

// The test names come from each case's `what`.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInstallation,
    ::testing::Values(
        Broken{"ZeroByteLines", "COrdsub.DAT", [](Site& s) { replaceWith(s, "COrdsub.DAT", ""); }},
        Broken{"TextFileForLines", "COrdsub.DAT", [](Site& s) { replaceWith(s, "COrdsub.DAT", "hello\n"); }},
        Broken{"TruncatedLines", "COrdsub.DAT",
               [](Site& s) { fs::resize_file(s.data() + "COrdsub.DAT", 1000); }},
        Broken{"HeaderCopiedOverLines", "COrdsub.DAT",
               [](Site& s) {
                 fs::copy_file(s.data() + "COrd.DAT", s.data() + "COrdsub.DAT", fs::copy_options::overwrite_existing);
               }},
        Broken{"MissingCounter", "GetI_No.DAT", [](Site& s) { fs::remove(s.data() + "GetI_No.DAT"); }},
        Broken{"MissingDataFolder", "Data", [](Site& s) { fs::rename(s.data(), s.folder() + "Gone"); }}),
    [](const auto& p) { return std::string(p.param.what); });

TEST_F(LoadOnce, LockedHeaderTableIsMinusOne) {
  // Another program's write transaction: the engine waits its busy time, then gives up.
  auto holder = store::Connection::open(b.data() + "COrd.DAT", "COrd");
  // BEGIN IMMEDIATE takes SQLite's write lock on COrd.DAT and holds it until the ROLLBACK below.
  holder->exec("BEGIN IMMEDIATE");
  EXPECT_EQ(loadNew("1:new"), -1);
  EXPECT_NE(std::string(engine().EngineLastError()).find("locked"), std::string::npos)
      << engine().EngineLastError();
  holder->exec("ROLLBACK");
  // A 1 under the same key after the -1 also shows that the failed attempt recorded nothing in the
  // ledger.
  EXPECT_EQ(loadNew("1:new"), 1) << "loads once the lock is gone";
}

TEST_F(LoadOnce, FoldersHandedOverWinOverSystemIni) {
  // The host loaded DataDir at start; the file changing since must not move
  // a load into another folder.
  ASSERT_EQ(engine().SetDataFolders(b.data().c_str(), ""), 1);
  testsupport::writeFile(b.folder() + "System.ini", "[System]\nDataDir=" + a.data() + "\n");
  ASSERT_EQ(loadNew("1:new"), 1);
  EXPECT_EQ(b.rows("COrd.DAT", "U_NO = '500'").size(), 1u);
  // a holds no orders, so any order here would have come from a load that followed System.ini.
  EXPECT_TRUE(a.rows("COrd.DAT").empty());
}

}  // namespace
