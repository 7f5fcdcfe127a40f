// "Process" killed at chosen points, then run again: every in-box row is in
// exactly one place, every document is loaded once, every loaded row logged once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "MailCoreSupport.h"
#include "mail/Batch.h"
#include "store/MoveRow.h"

using namespace mailcore;

namespace {

// A crash point name, and the hit of that point at which the child kills itself.
struct Point {
  const char* where;
  int nth;
};

class ProcessCrash : public ::testing::TestWithParam<Point> {};

// Set only in the forked child before the hooks are installed. g_hits starts at zero as a global,
// so each child counts from zero.
std::string g_where;
int g_nth, g_hits;

// Only hits of the chosen point are counted. SIGKILL gives no chance to clean up, so the tables
// stay as the crash left them. For example, {"move:copied", 1} kills the child at the first copy.
void crashHook(std::string_view where) {
  if (where == g_where && ++g_hits == g_nth) kill(getpid(), SIGKILL);
}

TEST_P(ProcessCrash, RestartFinishesWithNothingLostOrDoubled) {
  Site a, b;
  for (const char* no : {"701", "702", "703"}) {
    a.addDocument("CQuo", no, {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
    appendRow(b.data(), "InBox.DAT",
              receivedRow(b, a.pack("CQuo", no, "New"),
                          {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"U_No", no},
                           {"I_Code", "B01"}, {"U_Code", "A01"}, {"Title", no}}));
  }

  // Processing runs in a child so the kill ends only the child. The parent then reads the tables
  // from disk.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    g_where = GetParam().where;
    g_nth = GetParam().nth;
    mail::testing::setCrashPoint(crashHook);
    store::testing::setCrashPoint(crashHook);
    mail::processMails(b.dm(), b.libs(), b.settings());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // If the point is never reached, the child calls _exit(0) and this assertion fails.
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crash point was not reached";

  // Right after the crash: each row in one place; stamped rows and log rows
  // go together.
  std::multiset<std::string> titles;
  // Counts stamped rows (non-empty MAILNOTE) in both the in-box and the backup. Each must have
  // exactly one log row.
  int stamped = 0;
  auto inBox = b.rows("InBox.DAT"), backedUp = b.backupRows("InBox.DAT");
  for (auto* rs : {&inBox, &backedUp})
    for (auto& r : *rs) {
      titles.insert(r["TITLE"]);
      if (!r["MAILNOTE"].empty()) ++stamped;
    }
  // A multiset, so a row left in both the in-box and the backup shows up as a doubled title.
  EXPECT_EQ(titles, (std::multiset<std::string>{"701", "702", "703"}));
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), size_t(stamped));

  // The program starts again and processes once more.
  mail::processMails(b.dm(), b.libs(), b.settings());
  // After the second run all three rows have moved to the backup.
  EXPECT_TRUE(b.rows("InBox.DAT").empty());
  EXPECT_EQ(b.backupRows("InBox.DAT").size(), 3u);
  auto docs = b.rows("COrd.DAT");
  std::multiset<std::string> partnerNos;
  for (auto& d : docs) partnerNos.insert(d["U_NO"]);
  EXPECT_EQ(partnerNos, (std::multiset<std::string>{"701", "702", "703"})) << "each document loaded once";
  // Three documents with two lines each give 6 lines.
  EXPECT_EQ(b.rows("COrdsub.DAT").size(), 6u);
  auto log = b.rows("LSndRec.DAT");
  ASSERT_EQ(log.size(), 3u);
  std::set<std::string> logged;
  for (auto& l : log) logged.insert(l["I_NO"]);
  std::set<std::string> numbers;
  for (auto& d : docs) numbers.insert(d["I_NO"]);
  // Compares the set of I_NO in the log with B's own document numbers, so each log row matches a
  // loaded document.
  EXPECT_EQ(logged, numbers) << "each log row names the document it loaded";
}

INSTANTIATE_TEST_SUITE_P(Points, ProcessCrash,
                         ::testing::Values(Point{"process:loaded", 1}, Point{"process:loaded", 2},
                                           Point{"process:committed", 2}, Point{"move:copied", 1},
                                           Point{"move:deleted", 1}, Point{"move:committed", 1}),
                         [](const auto& p) {
                           std::string n = p.param.where;
                           // Test names may hold only letters, digits and underscores, so
                           // "process:loaded" with 2 becomes "process_loaded_2".
                           for (auto& c : n)
                             if (c == ':') c = '_';
                           return n + "_" + std::to_string(p.param.nth);
                         });

}  // namespace
