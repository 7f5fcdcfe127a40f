// "Backup" of a trade document: header, lines and log rows leave the working
// tables for the backup folder in one commit, or not at all.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>

#include "TradeFixture.h"
#include "data/Config.h"
#include "mail/core/MailCoreSupport.h"
#include "store/TableFile.h"
#include "support/CrashSteps.h"
#include "trade/DocumentBackup.h"
#include "trade/TradeOperations.h"

namespace {

namespace fs = std::filesystem;
using tradetest::TradeFixture;

class DocumentBackup : public ::testing::TestWithParam<bool>, public TradeFixture {
 protected:
  DocumentBackup() : TradeFixture(GetParam()) {}
  std::string header() const { return GetParam() ? "CQuo.DAT" : "COrd.DAT"; }
  std::string lines() const { return GetParam() ? "CQuosub.DAT" : "COrdsub.DAT"; }
  // The default backup folder under the install; the last test expects dm().BackupDir to keep this
  // value after System.ini names another folder.
  std::string backup() { return inst.folder() + "Backup/"; }
  std::vector<mailcore::Row> backupRows(const std::string& t) { return mailcore::rows(backup(), t); }

  // A document of `count` lines and `logs` log rows, totals as they stand.
  std::string addFull(const std::string& no, int count, int logs, const std::string& uNo = "") {
    // The header always carries the totals 300 and 315 whatever the line count, so the header test
    // can check they arrive unchanged. An empty uNo leaves the document without a partner number.
    addDocument({{"I_NO", no}, {"I_CODE", "C1"}, {"U_NO", uNo}, {"I_SALAMT", "300"}, {"I_TOTAMT", "315"},
                 {"CATEGORY", "2"}});
    for (int i = 1; i <= count; ++i)
      addLine({{"I_NUM", no + "-" + std::to_string(i)}, {"I_NO", no}, {"I_ITEMNO", "IT" + std::to_string(i)},
               {"I_SALAMT", "100"}, {"I_TOTAMT", "105"}});
    // Log rows go straight into the Data folder's LSndRec.DAT, each tagged with the document
    // number, so the notes read "<no> log <i>", for example "11 log 2".
    for (int i = 1; i <= logs; ++i)
      mailcore::appendRow(inst.folder() + "Data/", "LSndRec.DAT",
                          {{"I_NO", no}, {"Action", "SndMail"}, {"LOGNOTE", no + " log " + std::to_string(i)}});
    return no;
  }
};

TEST_P(DocumentBackup, MovesHeaderLinesAndLogAfterAYesAndSaysDeleteSuccess) {
  // Document 10 is a bystander: it must keep its 1 header, 2 lines and 1 log row in the working
  // tables.
  addFull("10", 2, 1);
  addFull("11", 3, 2, GetParam() ? "" : "900");  // a received document asks no line question
  // The log table is opened before the document is located and moved; the kill test does the same.
  dm().tblLSndRec.open();
  ASSERT_TRUE(trade::locateDocument(dm(), "11"));
  prompt().answers = {data::Answer::Yes};
  ASSERT_TRUE(trade::backupDocument(dm()));
  // Exactly two messages: the confirming question and the success note. No line question appears
  // in either mode here.
  EXPECT_EQ(prompt().texts(), (std::vector<std::string>{"Sure to Backup I_No =11", "Delete success !"}));
  EXPECT_EQ(prompt().shown[0].kind, data::MsgKind::Information);
  EXPECT_TRUE(prompt().shown[0].question);

  auto h = backupRows(header());
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["I_NO"], "11");
  EXPECT_EQ(h[0]["I_TOTAMT"], "315") << "the header as it was before the move";
  EXPECT_EQ(h[0]["CATEGORY"], "2");
  EXPECT_EQ(backupRows(lines()).size(), 3u);
  auto log = backupRows("LSndRec.DAT");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1]["LOGNOTE"], "11 log 2");
  // Only document 10 is left in the working header, lines and log tables.
  ASSERT_EQ(rows(header()).size(), 1u);
  EXPECT_EQ(rows(header())[0]["I_NO"], "10");
  EXPECT_EQ(rows(lines()).size(), 2u);
  EXPECT_EQ(rows("LSndRec.DAT").size(), 1u);
  // The open header cursor counts one record, so the move shows through the dataset, not just the
  // file.
  EXPECT_EQ(dm().tblTrans.recordCount(), 1);
  // The line-delete confirmation flag is back on once the backup is done.
  EXPECT_TRUE(dm().ConfirmLineDelete);
}

TEST_P(DocumentBackup, NoOrCancelMovesNothingAndADocumentWithoutLinesMovesItsHeaderAndLog) {
  addFull("20", 0, 2);
  // No and Cancel are each tried against the same document; both return false, move nothing and
  // leave the flag on.
  for (auto answer : {data::Answer::No, data::Answer::Cancel}) {
    prompt().answers = {answer};
    EXPECT_FALSE(trade::backupDocument(dm()));
    EXPECT_EQ(rows(header()).size(), 1u);
    EXPECT_TRUE(backupRows(header()).empty());
    EXPECT_TRUE(dm().ConfirmLineDelete);
  }
  prompt().answers = {data::Answer::Yes};
  // With zero lines the backup still succeeds: the header and both log rows move, and the backup
  // lines table stays empty.
  ASSERT_TRUE(trade::backupDocument(dm()));
  EXPECT_EQ(backupRows(header()).size(), 1u);
  EXPECT_TRUE(backupRows(lines()).empty());
  EXPECT_EQ(backupRows("LSndRec.DAT").size(), 2u);
  EXPECT_TRUE(rows(header()).empty());
}

TEST_P(DocumentBackup, AMissingFieldOrFolderRefusesBeforeAnythingMoves) {
  addFull("30", 3, 2);
  // Backup lines that lack a field of the working ones.
  fs::remove(store::resolveFile(backup(), lines()));
  // The backup lines table is rebuilt with only I_NUM and I_NO, so it lacks fields the working
  // lines have.
  store::createTableFile(fs::path(backup()) / lines(),
                         store::TableDef{lines(), {store::text("I_NUM", 18), store::text("I_NO", 14)}, {}});
  // A dump of all three working tables, so "nothing moved" is checked on the file contents, not on
  // row counts.
  const std::string before = dump(header()) + dump(lines()) + dump("LSndRec.DAT");
  // Two Yes answers are queued so the backup is not stopped by a second question before it reaches
  // the bad table.
  prompt().answers = {data::Answer::Yes, data::Answer::Yes};
  EXPECT_THROW(trade::backupDocument(dm()), store::Error);
  EXPECT_EQ(dump(header()) + dump(lines()) + dump("LSndRec.DAT"), before);
  EXPECT_TRUE(backupRows(header()).empty());
  EXPECT_TRUE(dm().ConfirmLineDelete) << "on again after the error";

  // With the whole backup folder gone the call must still throw store::Error and leave the working
  // tables as they were.
  fs::remove_all(backup());
  EXPECT_THROW(trade::backupDocument(dm()), store::Error);
  EXPECT_EQ(dump(header()) + dump(lines()) + dump("LSndRec.DAT"), before);
  EXPECT_TRUE(dm().ConfirmLineDelete);
}

TEST_P(DocumentBackup, GoesToTheBackupFolderSystemValuesNameNow) {
  addFull("40", 1, 1);
  fs::path other = fs::path(inst.folder()) / "Backup2";
  // The copy gives the new folder the backup table files the move writes into.
  fs::copy(backup(), other);
  data::Config(inst.dir() / "System.ini").writeString("System", "BackupDir", other.string() + "/");
  // The changed BackupDir takes effect through reloadSystemValues; the rows then land only in
  // Backup2.
  dm().reloadSystemValues();
  prompt().answers = {data::Answer::Yes};
  ASSERT_TRUE(trade::backupDocument(dm()));
  EXPECT_EQ(mailcore::rows(other.string() + "/", header()).size(), 1u);
  EXPECT_TRUE(backupRows(header()).empty());
  EXPECT_EQ(dm().BackupDir, backup()) << "the folder of the start stays for the windows";
}

// Each test runs twice: true names the suite "Sales" (CQuo tables), false names it "Purchase"
// (COrd tables).
INSTANTIATE_TEST_SUITE_P(Modes, DocumentBackup, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Sales" : "Purchase"; });

// Two sales documents, 7 and 8, each with 3 lines and 2 log rows, are built fresh; the operation
// backs up 8. After a kill at any step, either nothing is in Backup and Data holds both documents,
// or Backup holds exactly document 8 and Data exactly document 7.
TEST(DocumentBackupKill, KilledAtEveryStepEachRowIsInExactlyOnePlace) {
  std::unique_ptr<testsupport::Installed> inst;
  auto data = [&] { return inst->folder() + "Data/"; };
  auto arrange = [&] {
    inst = std::make_unique<testsupport::Installed>();
    for (const char* no : {"7", "8"}) {
      mailcore::appendRow(data(), "CQuo.DAT", {{"I_NO", no}, {"I_CODE", "C1"}});
      for (const char* n : {"a", "b", "c"})
        mailcore::appendRow(data(), "CQuosub.DAT", {{"I_NO", no}, {"I_NUM", std::string(no) + n}});
      for (const char* n : {"x", "y"})
        mailcore::appendRow(data(), "LSndRec.DAT", {{"I_NO", no}, {"LOGNOTE", std::string(no) + n}});
    }
  };
  auto operation = [&] {
    auto& dm = inst->dm();
    // Choosing the sales trade files matches the CQuo tables arrange and where use.
    dm.selectTradeFiles(true);
    dm.tblLSndRec.open();
    if (!trade::locateDocument(dm, "8")) throw std::runtime_error("no document");
    inst->prompt.answers = {data::Answer::Yes};
    if (!trade::backupDocument(dm)) throw std::runtime_error("not moved");
  };
  auto where = [&](const std::string& folder) {
    // A multiset, so a row copied to the backup without being removed, or written twice, shows up
    // as an extra entry.
    std::multiset<std::string> rows;
    for (auto& r : mailcore::rows(folder, "CQuo.DAT")) rows.insert("header " + r["I_NO"]);
    for (auto& r : mailcore::rows(folder, "CQuosub.DAT")) rows.insert("line " + r["I_NUM"]);
    for (auto& r : mailcore::rows(folder, "LSndRec.DAT")) rows.insert("log " + r["LOGNOTE"]);
    return rows;
  };
  const std::multiset<std::string> seven = {"header 7", "line 7a", "line 7b", "line 7c", "log 7x", "log 7y"};
  const std::multiset<std::string> eight = {"header 8", "line 8a", "line 8b", "line 8c", "log 8x", "log 8y"};
  auto both = seven;
  both.insert(eight.begin(), eight.end());
  // The third argument checks the state left by a kill and ignores the int it is given; the fourth
  // reruns the operation only when Backup is still empty.
  testsupport::killAtEveryStep(
      arrange, operation,
      [&](int) {
        auto here = where(data()), there = where(inst->folder() + "Backup/");
        if (there.empty())
          EXPECT_EQ(here, both);
        else {
          EXPECT_EQ(there, eight);
          EXPECT_EQ(here, seven);
        }
      },
      [&] {
        if (!where(inst->folder() + "Backup/").empty()) return;
        // The operation runs again in a child process, which must end with a result of zero or
        // more; the rerun must then finish the move exactly once.
        EXPECT_GE(testsupport::runInChild(operation, 0), 0);
        EXPECT_EQ(where(inst->folder() + "Backup/"), eight);
        EXPECT_EQ(where(data()), seven);
      });
}

}  // namespace
