/*
 * Tests a TdmParceLink built on a fresh installation made by testsupport::Installed. The first
 * part covers start-up: each case changes System.ini or the database files, then calls create and
 * checks its StartResult, the prompt's messages, the dialog callback count and which tables are
 * open. The later parts cover the record rules through the table objects the link exposes: trade
 * headers in tblTrans with lines in tblTransSub, clients, registered mail and mail servers. They
 * also cover GetIniFile lookups, number counters and update stamps. Each test builds its own
 * Installed, whose prompt records every message and answers questions from a queue the test fills.
 */
#include "data/TdmParceLink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "data/Config.h"
#include "data/Stamp.h"
#include "store/Error.h"
#include "support/Installed.h"

using data::Answer;
using data::TdmParceLink;
using testsupport::Installed;

namespace {

// ---- Start-up -----------------------------------------------------------------

struct StartCase {
  const char* name;
  // Runs on the installation before create, so it can change System.ini or the database files that
  // start-up reads.
  std::function<void(Installed&)> arrange;
  TdmParceLink::StartResult result;
  // The full ordered list of texts the prompt must have shown; empty means start-up said nothing.
  std::vector<std::string> messages;
  // Whether the callback handed to create must have run exactly once; in every case here it runs
  // only for NoDatabase.
  bool dialogShown;
};

class StartUp : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUp, ReportsAndOpensAsStartUpShould) {
  const auto& c = GetParam();
  Installed inst;
  c.arrange(inst);
  // Built on inst.prompt, so every message create shows is recorded there and compared in full
  // below.
  TdmParceLink dm(inst.prompt);
  int dialogs = 0;
  // The lambda only counts calls; it stands in for the dialog create offers when the database
  // folder is unusable.
  auto r = dm.create(inst.folder(), [&] { ++dialogs; });
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(inst.prompt.texts(), c.messages);
  EXPECT_EQ(dialogs, c.dialogShown ? 1 : 0);
  bool ready = r == TdmParceLink::StartResult::Ready;
  EXPECT_EQ(dm.tablesReady(), ready);
  // startError stays empty even for NoSystemIni and NoDatabase; only a table that fails to open
  // sets it (see BrokenStartTable).
  EXPECT_EQ(dm.startError(), "");
  // The tables create opens: each must be active exactly when the result is Ready and closed
  // otherwise.
  for (store::Table* t : {&dm.InBox, &dm.MailServer, &dm.tblLSndRecOrd, &dm.tblLUser, &dm.dbisI_No, &dm.dbisI_Num,
                          &dm.tblMRSndBackup})
    EXPECT_EQ(t->active(), ready) << t->componentName();
  // create never opens these in any outcome; tests that need them, such as RecordRules, open them
  // themselves.
  for (store::Table* t : {&dm.tblTrans, &dm.OutBox, &dm.tblClient, &dm.tblIni2, &dm.tblInBoxBackup})
    EXPECT_FALSE(t->active()) << t->componentName();
}

// Rewrites one key in the [System] section of the installation's System.ini; it takes effect only
// if called before create or before reloadSystemValues.
void setKey(Installed& inst, const char* key, const std::string& value) {
  data::Config ini(inst.dir() / "System.ini");
  ini.writeString("System", key, value);
}

// A DataDir that lacks its trailing slash, names a missing folder or is empty gives the same
// NoDatabase result, message and dialog. A DataDir relative to the program folder, and file,
// section and key names in another letter case, still give Ready. The last lambda turns each
// case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUp,
    ::testing::Values(
        StartCase{"FreshInstallation", [](Installed&) {}, TdmParceLink::StartResult::Ready, {}, false},
        StartCase{"NoSystemIni", [](Installed& i) { std::filesystem::remove(i.dir() / "System.ini"); },
                  TdmParceLink::StartResult::NoSystemIni,
                  {"Can Not Find System.ini in the Default Directory"}, false},
        StartCase{"DataDirWithoutTrailingSlash",
                  [](Installed& i) { setKey(i, "DataDir", (i.dir() / "Data").string()); },
                  TdmParceLink::StartResult::NoDatabase, {"Set IniFile error!"}, true},
        StartCase{"DataDirMissing", [](Installed& i) { setKey(i, "DataDir", i.folder() + "Nowhere/"); },
                  TdmParceLink::StartResult::NoDatabase, {"Set IniFile error!"}, true},
        StartCase{"DataDirEmpty", [](Installed& i) { setKey(i, "DataDir", ""); },
                  TdmParceLink::StartResult::NoDatabase, {"Set IniFile error!"}, true},
        StartCase{"InBoxInOtherLetterCase",
                  [](Installed& i) {
                    // The case expects Ready, so InBox.DAT is found even when only a lower-case
                    // file name exists.
                    std::filesystem::rename(i.dir() / "Data/InBox.DAT", i.dir() / "Data/inbox.dat");
                  },
                  TdmParceLink::StartResult::Ready, {}, false},
        StartCase{"KeyInOtherLetterCase",
                  [](Installed& i) {
                    // Replaces the whole System.ini with a lower-case section and lower-case keys,
                    // keeping the installed Data and Backup folders.
                    testsupport::writeFile(i.dir() / "System.ini",
                                           "[SYSTEM]\ndatadir=" + i.folder() + "Data/\nbackupdir=" + i.folder() +
                                               "Backup/\n");
                  },
                  TdmParceLink::StartResult::Ready, {}, false},
        StartCase{"DataDirRelativeToProgramFolder", [](Installed& i) { setKey(i, "DataDir", "Data/"); },
                  TdmParceLink::StartResult::Ready, {}, false}),
    [](const ::testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// A database folder that is set up but holds one file that does not open.
struct BrokenStartCase {
  const char* name;
  const char* file;  // a start-up table of the database folder
  // Receives the full path of the file inside Data and damages it in place before create runs.
  std::function<void(const std::filesystem::path&)> breakIt;
};
// gtest prints parameters through this overload, so a failure names the case rather than dumping
// the struct's bytes.
void PrintTo(const BrokenStartCase& c, std::ostream* os) { *os << c.name; }

class BrokenStartTable : public ::testing::TestWithParam<BrokenStartCase> {};

TEST_P(BrokenStartTable, IsNamedOnceRememberedAndNothingStaysOpen) {
  const auto& c = GetParam();
  Installed inst;
  const auto file = inst.dir() / "Data" / c.file;
  c.breakIt(file);
  TdmParceLink dm(inst.prompt);
  int dialogs = 0;
  // A damaged table gives Broken, not NoDatabase, so the folder dialog must stay unused.
  EXPECT_EQ(dm.create(inst.folder(), [&] { ++dialogs; }), TdmParceLink::StartResult::Broken);
  // Not the dialog for a database folder that is not set up: the folder is fine.
  EXPECT_EQ(dialogs, 0);
  // ASSERT, because the lines below index shown[0]; on failure, every text shown is printed.
  ASSERT_EQ(inst.prompt.shown.size(), 1u) << ::testing::PrintToString(inst.prompt.texts());
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Error);
  // The error must name the damaged file by its full path, so the user can tell which file failed
  // to open.
  EXPECT_NE(inst.prompt.shown[0].text.find(file.string()), std::string::npos) << inst.prompt.shown[0].text;
  // startError keeps exactly the text that was shown, for callers that ask later.
  EXPECT_EQ(dm.startError(), inst.prompt.shown[0].text);
  EXPECT_FALSE(dm.tablesReady());
  // Every start-up table is closed again, including those that opened before the failing one.
  for (store::Table* t : {&dm.InBox, &dm.MailServer, &dm.tblLSndRecOrd, &dm.tblLUser, &dm.dbisI_No, &dm.dbisI_Num,
                          &dm.tblMRSndBackup})
    EXPECT_FALSE(t->active()) << t->componentName();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenStartTable,
    ::testing::Values(
        BrokenStartCase{"Garbage", "MailServer.DAT",
                        [](const std::filesystem::path& f) { testsupport::writeFile(f, std::string(4096, 'x')); }},
        BrokenStartCase{"ZeroBytes", "GetI_Num.DAT",
                        [](const std::filesystem::path& f) { std::filesystem::resize_file(f, 0); }},
        // The last table start-up opens, so every other one was open already.
        BrokenStartCase{"WrongTable", "GetI_Num.DAT",
                        [](const std::filesystem::path& f) {
                          // The copy leaves GetI_Num.DAT as a readable table file that is not the
                          // table start-up expects there.
                          std::filesystem::copy_file(f.parent_path() / "GetI_No.DAT", f,
                                                     std::filesystem::copy_options::overwrite_existing);
                        }}),
    [](const auto& p) { return std::string(p.param.name); });

// The backup folder serves the backup windows only: the program starts
// without it and says so once.
struct BackupStartCase {
  const char* name;
  std::function<void(Installed&)> arrange;
  // A plain function of the installation giving the text that both the warning and the later
  // exception must contain: the key name for KeyEmpty, a path otherwise.
  std::string (*named)(Installed&);  // what the warning and the later error name
};
void PrintTo(const BackupStartCase& c, std::ostream* os) { *os << c.name; }

class BackupStart : public ::testing::TestWithParam<BackupStartCase> {};

TEST_P(BackupStart, WarnsOnceAndTheWorkingTablesOpen) {
  const auto& c = GetParam();
  Installed inst;
  c.arrange(inst);
  const std::string named = c.named(inst);
  TdmParceLink dm(inst.prompt);
  // No callback is passed; a backup problem must never count as an unusable database folder.
  EXPECT_EQ(dm.create(inst.folder()), TdmParceLink::StartResult::Ready);
  // Exactly one message, and it must be a warning rather than an error.
  ASSERT_EQ(inst.prompt.shown.size(), 1u) << ::testing::PrintToString(inst.prompt.texts());
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);
  const std::string& warning = inst.prompt.shown[0].text;
  EXPECT_NE(warning.find("LSndRec.DAT"), std::string::npos) << warning;
  EXPECT_NE(warning.find(named), std::string::npos) << warning;
  EXPECT_TRUE(dm.tablesReady());
  EXPECT_EQ(dm.startError(), "");
  for (store::Table* t : {&dm.InBox, &dm.MailServer, &dm.tblLSndRecOrd, &dm.tblLUser, &dm.dbisI_No, &dm.dbisI_Num})
    EXPECT_TRUE(t->active()) << t->componentName();
  // Only the backup table stays closed; the working tables above all opened.
  EXPECT_FALSE(dm.tblMRSndBackup.active());

  // Whoever opens the backup table later gets the error again, never a table
  // from some other folder.
  try {
    // Either call may throw; the test passes as long as whatever is thrown names the same folder,
    // key or file as the warning.
    dm.backupFolder();
    dm.tblMRSndBackup.open();
    ADD_FAILURE() << "the backup table opened";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
  }
}

// The backup folder removed, the BackupDir key emptied, or the backup log table overwritten with
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupStart,
    ::testing::Values(
        BackupStartCase{"FolderMissing",
                        [](Installed& i) { std::filesystem::remove_all(i.dir() / "Backup"); },
                        [](Installed& i) { return i.folder() + "Backup/"; }},
        BackupStartCase{"KeyEmpty", [](Installed& i) { setKey(i, "BackupDir", ""); },
                        [](Installed&) { return std::string("BackupDir"); }},
        BackupStartCase{"TableDamaged",
                        [](Installed& i) { testsupport::writeFile(i.dir() / "Backup/LSndRec.DAT", "not a table"); },
                        [](Installed& i) { return i.folder() + "Backup/LSndRec.DAT"; }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(StartUpValues, FoldersComeFromSystemIniAndStayFixed) {
  Installed inst;
  // dm() returns the installation's link, already created from inst.folder().
  auto& dm = inst.dm();
  // ProgramFolder keeps a trailing slash, since the folders below are built by plain concatenation
  // with it.
  EXPECT_EQ(dm.ProgramFolder, inst.folder());
  EXPECT_EQ(dm.DataDir, inst.folder() + "Data/");
  EXPECT_EQ(dm.BackupDir, inst.folder() + "Backup/");
  EXPECT_EQ(dm.systemValues.value("type"), "Parcel");
  EXPECT_EQ(dm.CurrentUserCode, "0000");
  EXPECT_TRUE(dm.ConfirmLineDelete);

  // After a reload, systemValues shows the new TemName, but DataDir and the InBox path keep their
  // start-up values.
  setKey(inst, "DataDir", "/elsewhere/");
  setKey(inst, "TemName", "NEW");
  dm.reloadSystemValues();
  EXPECT_EQ(dm.systemValues.value("TemName"), "NEW");
  EXPECT_EQ(dm.DataDir, inst.folder() + "Data/");
  EXPECT_EQ(dm.InBox.filePath(), std::filesystem::path(inst.folder() + "Data/InBox.DAT"));
}

// ---- Trade documents ------------------------------------------------------------

class TradeDocument : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points tblTrans at CQuo.DAT and tblTransSub at its line file, the CQuosub.DAT that linesOf
    // reads directly.
    dm().selectTradeFiles(true);
  }
  TdmParceLink& dm() { return inst.dm(); }

  // A header with lines of the given amounts; returns to that header.
  void makeDocument(const std::string& no, const std::string& partnerNo, std::vector<double> amounts) {
    // Posts the header first; the lines never set I_NO, so tblTransSub takes it from the current
    // header. Each amount a posts a line with tax a/10 and total a*1.1. The header's I_SALAMT gets
    // the plain sum, so {100, 20, 3} gives 123.
    auto& h = dm().tblTrans;
    h.append();
    h.setString("I_NO", no);
    h.setString("CATEGORY", "1");
    h.setString("U_NO", partnerNo);
    h.post();
    double total = 0;
    for (double a : amounts) {
      auto& l = dm().tblTransSub;
      l.append();
      l.setString("I_NUM", dm().nextLineNumber());
      l.setFloat("I_SALAMT", a);
      l.setFloat("I_TAXAMT", a / 10);
      l.setFloat("I_TOTAMT", a * 1.1);
      l.post();
      total += a;
    }
    h.edit();
    h.setFloat("I_SALAMT", total);
    h.post();
    // A failing ASSERT here only leaves this helper, not the calling test.
    ASSERT_TRUE(h.locate("I_NO", {no}));
  }

  int linesOf(const std::string& no) {
    // A separate Table on the quote line file counts the stored rows of one document, whatever
    // state dm()'s own cursors are in.
    store::Table t;
    t.setDatabaseFolder(dm().DataDir);
    t.setTableName("CQuosub.DAT");
    t.setFilter("I_NO = :no");
    t.setParam("no", no);
    t.setFiltered(true);
    t.open();
    return t.recordCount();
  }

  Installed inst;
};

TEST_F(TradeDocument, HeaderPostNormalisesOutModeAndMailAndStamps) {
  struct Case {
    const char* outMode;
    const char* partnerNo;
    const char* wantOutMode;
    const char* wantMail;
  };
  // Only exact lower-case "xml" survives; "XML", "" and " xml" all become "dss". MAIL is "New"
  // only for an empty U_NO, so a single space already gives "Reply". The stamp is date_time_user,
  // with the default user 0000.
  for (const Case& c : {Case{"xml", "", "xml", "New"}, Case{"XML", "", "dss", "New"}, Case{"", "", "dss", "New"},
                        Case{"dss", "P1", "dss", "Reply"}, Case{" xml", " ", "dss", "Reply"}}) {
    auto& h = dm().tblTrans;
    h.append();
    h.setString("I_NO", "D1");
    h.setString("OUTMODE", c.outMode);
    h.setString("U_NO", c.partnerNo);
    h.post();
    EXPECT_EQ(h.asString("OUTMODE"), c.wantOutMode) << c.outMode;
    EXPECT_EQ(h.asString("MAIL"), c.wantMail) << "U_NO '" << c.partnerNo << "'";
    EXPECT_TRUE(std::regex_match(h.asString("LUPDNOTE"), std::regex(R"(\d{8}_\d\d:\d\d:\d\d_0000)")))
        << h.asString("LUPDNOTE");
  }
}

TEST_F(TradeDocument, StampCarriesTheUserCodeAsTypedCutTo24) {
  dm().CurrentUserCode = "ab12cdefgh";
  auto& h = dm().tblTrans;
  h.append();
  h.post();
  std::string note = h.asString("LUPDNOTE");
  // The 18 characters of date, time and separators, plus the user code cut to 6 with its letter
  // case kept: "ab12cdefgh" ends the stamp as "ab12cd".
  EXPECT_EQ(note.size(), 24u);
  EXPECT_EQ(note.substr(18), "ab12cd");
}

TEST_F(TradeDocument, LineDeleteRetotalsTheHeader) {
  makeDocument("D1", "", {100, 20, 3});
  dm().tblTransSub.first();
  dm().tblTransSub.next();
  // first() then next() lands on the 20 line. Removing it retotals the header from the remaining
  // 100 and 3: sale 103, tax 10.3 and total 103*1.1.
  dm().tblTransSub.remove();
  auto& h = dm().tblTrans;
  EXPECT_DOUBLE_EQ(h.asFloat("I_SALAMT"), 103);
  EXPECT_DOUBLE_EQ(h.asFloat("I_TAXAMT"), 10.3);
  EXPECT_DOUBLE_EQ(h.asFloat("I_TOTAMT"), 103 * 1.1);
  EXPECT_EQ(linesOf("D1"), 2);

  dm().tblTransSub.first();
  dm().tblTransSub.remove();
  // The last line removed leaves all three totals at zero while the header is still stamped. With
  // no partner, no question is asked.
  dm().tblTransSub.remove();
  EXPECT_EQ(h.asFloat("I_SALAMT"), 0);
  EXPECT_EQ(h.asFloat("I_TAXAMT"), 0);
  EXPECT_EQ(h.asFloat("I_TOTAMT"), 0);
  EXPECT_FALSE(h.asString("LUPDNOTE").empty());
  EXPECT_TRUE(inst.prompt.shown.empty());
}

TEST_F(TradeDocument, ReceivedLineDeleteAsksAndNoKeepsTheLine) {
  makeDocument("D1", "P7", {5, 6});
  // A partner number makes the lines received ones. Answering No makes remove throw store::Abort
  // and keeps the line.
  inst.prompt.answers = {Answer::No};
  EXPECT_THROW(dm().tblTransSub.remove(), store::Abort);
  EXPECT_EQ(linesOf("D1"), 2);
  ASSERT_EQ(inst.prompt.shown.size(), 1u);
  EXPECT_EQ(inst.prompt.shown[0].text, "This is an Received item information. Sure to DELETE?");
  EXPECT_EQ(inst.prompt.shown[0].kind, data::MsgKind::Warning);

  inst.prompt.answers = {Answer::Yes};
  dm().tblTransSub.remove();
  EXPECT_EQ(linesOf("D1"), 1);

  // With ConfirmLineDelete off, the received line goes without a question, so the prompt count
  // stays at the two messages already shown.
  dm().ConfirmLineDelete = false;
  dm().tblTransSub.remove();
  EXPECT_EQ(linesOf("D1"), 0);
  EXPECT_EQ(inst.prompt.shown.size(), 2u);
}

TEST_F(TradeDocument, HeaderDeleteCascadesToItsLinesOnly) {
  makeDocument("D1", "", {1, 2, 3});
  makeDocument("D2", "", {4});
  ASSERT_TRUE(dm().tblTrans.locate("I_NO", {"D1"}));
  // Removing header D1 deletes its three lines. D2 keeps its one line, and one success message is
  // shown.
  dm().tblTrans.remove();
  EXPECT_EQ(linesOf("D1"), 0);
  EXPECT_EQ(linesOf("D2"), 1);
  EXPECT_FALSE(dm().tblTrans.locate("I_NO", {"D1"}));
  EXPECT_EQ(inst.prompt.texts(), std::vector<std::string>{"Delete success !"});
}

TEST_F(TradeDocument, RefusingTheThirdReceivedLineKeepsHeaderAndLaterLines) {
  makeDocument("D1", "P1", {1, 2, 3, 4});
  inst.prompt.answers = {Answer::Yes, Answer::Yes, Answer::No};
  EXPECT_THROW(dm().tblTrans.remove(), store::Abort);
  EXPECT_EQ(linesOf("D1"), 2);
  ASSERT_TRUE(dm().tblTrans.locate("I_NO", {"D1"}));
  EXPECT_DOUBLE_EQ(dm().tblTrans.asFloat("I_SALAMT"), 7);
  auto texts = inst.prompt.texts();
  EXPECT_EQ(texts.size(), 3u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Delete success !"), 0);
}

TEST_F(TradeDocument, CategoryTextFollowsTheFileSet) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> want = {
      {"CQuo.DAT", {"Quote", "Sales", "SaRet", "", "", ""}},
      {"COrd.DAT", {"Order", "Purch", "PuRet", "", "", ""}}};
  // Categories 1 to 3 have texts that depend on the file set. "4", the empty string and "12" give
  // an empty text in both sets.
  const std::vector<std::string> values = {"1", "2", "3", "4", "", "12"};
  for (const auto& [file, texts] : want) {
    dm().selectTradeFiles(file == "CQuo.DAT");
    EXPECT_EQ(dm().tblTrans.tableName(), file);
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(dm().categoryText(values[i]), texts[i]) << file << values[i];
  }
}

TEST_F(TradeDocument, SwitchingFileSetsMovesHeaderAndLines) {
  makeDocument("S1", "", {1});
  // The order file set is empty, so the quote header is not visible there; switching back shows it
  // again.
  dm().selectTradeFiles(false);
  EXPECT_EQ(dm().tblTransSub.tableName(), "COrdsub.DAT");
  EXPECT_TRUE(dm().tblTrans.isEmpty());
  EXPECT_TRUE(dm().tblTransSub.isEmpty());
  dm().selectTradeFiles(true);
  EXPECT_EQ(dm().tblTrans.recordCount(), 1);
}

// ---- Other record rules -------------------------------------------------------------

TEST(RecordRules, ClientAndRegisteredMailRules) {
  Installed inst;
  auto& dm = inst.dm();
  dm.tblClient.open();
  dm.tblClient.append();
  dm.tblClient.setString("I_CODE", "C1");
  dm.tblClient.setString("OUTMODE", "Xml");
  dm.tblClient.post();
  // A client's OUTMODE follows the header rule: "Xml" is not the exact lower-case "xml", so it
  // becomes "dss".
  EXPECT_EQ(dm.tblClient.asString("OUTMODE"), "dss");

  dm.tblMailRegu.open();
  // Registered mail takes MAIL from U_NO as headers do: empty gives "New", anything else "Reply".
  for (auto [partnerNo, mail] : {std::pair{"", "New"}, std::pair{"R9", "Reply"}}) {
    dm.tblMailRegu.append();
    dm.tblMailRegu.setString("U_NO", partnerNo);
    dm.tblMailRegu.post();
    EXPECT_EQ(dm.tblMailRegu.asString("MAIL"), mail);
  }
}

TEST(RecordRules, MailServerNeedsHostAccountUseAndRebuildsTheSmtpList) {
  Installed inst;
  auto& dm = inst.dm();
  std::vector<std::vector<std::string>> lists;
  dm.onSmtpServersChanged = [&](const std::vector<std::string>& hosts) { lists.push_back(hosts); };
  auto& ms = dm.MailServer;

  ms.append();
  ms.setString("Account", "ann");
  ms.setBool("Use", true);
  try {
    // A post with no Host throws a store::Error naming that field. The record stays in Insert, so
    // the fields can be completed and posted again, and the SMTP callback is not called.
    ms.post();
    FAIL() << "posted without Host";
  } catch (const store::Error& e) {
    EXPECT_EQ(e.field(), "Host");
  }
  EXPECT_EQ(ms.state(), store::State::Insert);
  EXPECT_TRUE(lists.empty());

  ms.setString("Host", "smtp.a");
  ms.setBool("IsSmtp", true);
  ms.post();
  ms.append();
  ms.setString("Host", "pop.a");
  ms.setString("Account", "ann");
  ms.setBool("Use", true);
  ms.setBool("IsPop3", true);
  ms.post();
  ms.append();
  ms.setString("Host", "smtp.b:2525");
  ms.setString("Account", "bob");
  ms.setBool("Use", false);
  ms.setBool("IsSmtp", true);
  ms.post();
  // Each successful post rebuilds the list once. The list keeps every IsSmtp host in order, with
  // the port as typed, even when Use is false, and leaves out the POP3 host.
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists.back(), (std::vector<std::string>{"smtp.a", "smtp.b:2525"}));

  ASSERT_TRUE(ms.locate("Host", {"smtp.a"}));
  // Removing a server rebuilds the list as well.
  ms.remove();
  EXPECT_EQ(lists.back(), std::vector<std::string>{"smtp.b:2525"});
}

// ---- GetIniFile ------------------------------------------------------------------------

class GetIniFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Client rows go into tblIni2, keyed by I_Code; default rows go into tblTmpIni, matched by
    // type, table and mail.
    auto& own = dm().tblIni2;
    own.open();
    addRow(own, {{"I_Code", "C1"}, {"Type", "Parcel"}, {"Table", "CQuo.DAT"}, {"Mail", "New"}, {"Pack", "c1p.ini"},
                 {"UnPack", ""}});
    // A row with an empty client code, which the lookups below must never return.
    addRow(own, {{"I_Code", ""}, {"Type", "Parcel"}, {"Table", "COrd.DAT"}, {"Mail", "New"}, {"Pack", "blank.ini"},
                 {"UnPack", "blank.ini"}});
    auto& def = dm().tblTmpIni;
    def.open();
    addRow(def, {{"Type", "Parcel"}, {"TABLE", "CQuo.DAT"}, {"Mail", "New"}, {"Pack", "dp.ini"}, {"UnPack", "du.ini"}});
    addRow(def, {{"Type", "Parcel"}, {"TABLE", "COrd.DAT"}, {"Mail", "New"}, {"Pack", "op.ini"}, {"UnPack", ""}});
  }
  static void addRow(store::Table& t, std::vector<std::pair<std::string, std::string>> values) {
    t.append();
    for (auto& [f, v] : values) t.setString(f, v);
    t.post();
  }
  TdmParceLink& dm() { return inst.dm(); }
  Installed inst;
};

// A client row is tried first, keyed by a non-empty code. If that row is missing or its value is
// empty, the default row is used. Only the exact column name "Pack" reads Pack; any other name,
// "pack" included, reads UnPack. Type matching is case-sensitive, and no match at all returns "".
TEST_F(GetIniFile, ClientRowFirstThenDefaultRow) {
  struct Case {
    const char *code, *type, *table, *mail, *column, *want;
  };
  for (const Case& c : {
           Case{"C1", "Parcel", "CQuo.DAT", "New", "Pack", "c1p.ini"},   // the client's own file
           Case{"C1", "Parcel", "CQuo.DAT", "New", "UnPack", "du.ini"},  // client value empty: default
           Case{"C1", "Parcel", "CQuo.DAT", "New", "pack", "du.ini"},    // only "Pack" selects Pack
           Case{"C2", "Parcel", "CQuo.DAT", "New", "Pack", "dp.ini"},    // no client row
           Case{"", "Parcel", "COrd.DAT", "New", "Pack", "op.ini"},      // empty code never reads LTblIni
           Case{"", "Parcel", "COrd.DAT", "New", "UnPack", ""},          // default value may be empty
           Case{"C1", "parcel", "CQuo.DAT", "New", "Pack", ""},          // case-sensitive match
           Case{"C1", "Parcel", "CQuo.DAT", "Reply", "Pack", ""},        // no row at all
       })
    EXPECT_EQ(dm().GetIniFile(c.code, c.type, c.table, c.mail, c.column), c.want)
        << c.code << "/" << c.type << "/" << c.table << "/" << c.mail << "/" << c.column;
}

// ---- Counters and stamps ---------------------------------------------------------------

TEST(Counters, NumbersIncreaseAndNeverRepeatAcrossCursors) {
  Installed inst;
  auto& dm = inst.dm();
  // Document and line numbers come from separate counters, each starting at 1.
  EXPECT_EQ(dm.nextDocumentNumber(), "1");
  EXPECT_EQ(dm.nextDocumentNumber(), "2");
  EXPECT_EQ(dm.nextLineNumber(), "1");

  // A second program (or library) drawing from the same file.
  data::ScriptedPrompt other;
  TdmParceLink dm2(other);
  ASSERT_EQ(dm2.create(inst.folder()), TdmParceLink::StartResult::Ready);
  // A second link on the same folder continues from 3, and the first link then gets 4, so each
  // number is drawn from the shared file rather than a cached value.
  EXPECT_EQ(dm2.nextDocumentNumber(), "3");
  EXPECT_EQ(dm.nextDocumentNumber(), "4");
  EXPECT_EQ(dm.dbisI_No.recordCount(), 3);  // its own cursor has not re-read the other's row
}

TEST(Stamps, PatternAndWidth) {
  // The process then formats local time as UTC, so the expected strings hold on any machine; TZ
  // stays set for later tests in this process.
  setenv("TZ", "UTC", 1);
  tzset();
  std::time_t t = 1797085509;  // 2026-12-12 14:25:09 UTC
  EXPECT_EQ(data::makeStamp("0000", t), "20261212_14:25:09_0000");
  // The user code is cut to 6 characters; an empty code leaves the stamp ending in its separator,
  // and a width of 8 keeps only the date.
  EXPECT_EQ(data::makeStamp("abcdefghij", t), "20261212_14:25:09_abcdef");
  EXPECT_EQ(data::makeStamp("", t), "20261212_14:25:09_");
  EXPECT_EQ(data::makeStamp("0000", t, 8), "20261212");
}

}  // namespace
