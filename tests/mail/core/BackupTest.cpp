// Moving finished mails to the backup folder: what moves, what refuses, and
// that a crash in the middle of a move never loses or doubles a row.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "MailCoreSupport.h"
#include "SignedMailSupport.h"
#include "data/Schema.h"
#include "mail/Batch.h"
#include "store/TableFile.h"

using namespace mailcore;

namespace {

class MailBackup : public ::testing::Test {
 protected:
  void addOut(const std::string& title, const std::string& note) {
    appendRow(site.data(), "OutBox.DAT", {{"Title", title}, {"MailNote", note}, {"Lines", "body\r\nof " + title}});
  }
  std::vector<std::string> titles(const std::vector<Row>& rs) {
    std::vector<std::string> t;
    for (auto& r : rs) t.push_back(r.at("TITLE"));
    return t;
  }
  Site site;
};

TEST_F(MailBackup, OnlyFinishedRowsMoveWholeAndTheRestStaysCurrent) {
  addOut("one", "20240101_00:00:00_0000");
  addOut("two", "");
  addOut("three", "x");
  auto& out = site.dm().OutBox;
  out.refresh();
  EXPECT_EQ(mail::backupOutBox(site.dm()), 2);
  EXPECT_EQ(titles(site.rows("OutBox.DAT")), std::vector<std::string>{"two"});
  auto backed = site.backupRows("OutBox.DAT");
  EXPECT_EQ(titles(backed), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(backed[0]["LINES"], "body\r\nof one");
  EXPECT_EQ(backed[0]["MAILNOTE"], "20240101_00:00:00_0000");
  EXPECT_FALSE(out.filtered());
  EXPECT_EQ(out.recordCount(), 1);
  EXPECT_EQ(out.asString("Title"), "two");

  EXPECT_EQ(mail::backupOutBox(site.dm()), 0) << "a second press finds nothing";
  EXPECT_EQ(site.backupRows("OutBox.DAT").size(), 2u);
  EXPECT_TRUE(site.prompt.texts().empty());
}

TEST_F(MailBackup, UnusableBackupTableRefusesBeforeAnythingMoves) {
  addOut("one", "done");
  site.dm();
  // A backup in-box that lacks a field of the working one.
  fs::remove(store::resolveFile(site.backup(), "InBox.DAT"));
  store::createTableFile(fs::path(site.backup()) / "InBox.DAT",
                         store::TableDef{"InBox.DAT", {store::text("Title", 200), store::text("MailNote", 24)}, {}});
  appendRow(site.data(), "InBox.DAT", {{"Title", "in"}, {"MailNote", "done"}});
  site.dm().InBox.refresh();
  EXPECT_THROW(mail::backupInBox(site.dm()), store::Error);
  EXPECT_EQ(site.rows("InBox.DAT").size(), 1u);
  EXPECT_TRUE(site.backupRows("InBox.DAT").empty());

  // A backup folder that is gone.
  fs::remove_all(site.backup());
  EXPECT_THROW(mail::backupOutBox(site.dm()), store::Error);
  EXPECT_EQ(site.rows("OutBox.DAT").size(), 1u);
}

TEST_F(MailBackup, BackupFolderIsTheOneSystemValuesHoldNow) {
  addOut("one", "done");
  auto& dm = site.dm();
  fs::path other = fs::path(site.folder()) / "Backup2";
  fs::copy(site.backup(), other);
  dm.systemValues = data::SystemValues({{"BackupDir", other.string() + "/"}});
  EXPECT_EQ(mail::backupOutBox(dm), 1);
  EXPECT_EQ(rows(other.string() + "/", "OutBox.DAT").size(), 1u);
  EXPECT_TRUE(site.backupRows("OutBox.DAT").empty());
}

// The child is killed the `nth` time it reaches `point`.
void killAt(const std::string& point, int nth) {
  mail::testing::setCrashPoint([point, nth, hits = 0](std::string_view where) mutable {
    if (where == point && ++hits == nth) kill(getpid(), SIGKILL);
  });
}

TEST_F(MailBackup, KilledInTheMiddleOfAMoveEveryRowIsInExactlyOnePlace) {
  for (const char* point : {"move:copied", "move:deleted", "move:committed"}) {
    SCOPED_TRACE(point);
    Site s;
    for (const char* t : {"a", "b", "c"})
      appendRow(s.data(), "InBox.DAT", {{"Title", t}, {"MailNote", "done"}});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killAt(point, 1);
      mail::backupInBox(s.dm());
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the crash point was not reached";

    std::multiset<std::string> all;
    for (auto& r : s.rows("InBox.DAT")) all.insert(r["TITLE"]);
    for (auto& r : s.backupRows("InBox.DAT")) all.insert(r["TITLE"]);
    EXPECT_EQ(all, (std::multiset<std::string>{"a", "b", "c"}));

    // The next run finishes the job.
    mail::backupInBox(s.dm());
    EXPECT_TRUE(s.rows("InBox.DAT").empty());
    EXPECT_EQ(titles(s.backupRows("InBox.DAT")).size(), 3u);
  }
}

}  // namespace

// What the mail library found in a signed mail serves its row until the row
// is finished; a waiting row keeps it, a moved or deleted one's goes.
namespace {

TEST_F(MailBackup, InBoxTrustEntriesGoWithTheirFinishedRows) {
  Row mail = receivedRow(site, "", {{"Title", "done"}, {"MailNote", "20240101_00:00:00_0000"}});
  const auto done = addMail(site, mail, Found{});
  mail["Title"] = "waiting";
  mail["MailNote"] = "";
  const auto waiting = addMail(site, mail, Found{});
  appendRow(site.data(), data::schema::kInBoxTrustFile, {{"InRow", std::to_string(waiting + 1)}});  // a row since deleted
  EXPECT_EQ(mail::backupInBox(site.dm()), 1);
  auto left = site.rows(data::schema::kInBoxTrustFile);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["INROW"], std::to_string(waiting));
  EXPECT_NE(done, waiting);
}

}  // namespace
