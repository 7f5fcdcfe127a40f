// "Process" killed after a row was loaded but before its stamp committed, then
// run again: each row
// is matched to the document it loaded, even when the partner sent the same
// document twice, and nothing is loaded twice.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

#include "MailCoreSupport.h"
#include "mail/Batch.h"

using namespace mailcore;

namespace {

int g_loads;

void crashAtThirdLoad(std::string_view where) {
  if (where == "process:loaded" && ++g_loads == 3) kill(getpid(), SIGKILL);
}

TEST(ProcessGroupCrash, RowsLoadedBeforeOneCommitAreEachMatchedToTheirOwnDocument) {
  Site a, b;
  for (const char* no : {"801", "802"}) a.addDocument("CQuo", no, {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 1);
  for (auto [no, title] : {std::pair{"801", "first"}, std::pair{"801", "again"}, std::pair{"802", "other"}}) {
    setText(a.data(), "CQuo.DAT", "I_TITLE", title);  // "again" is a changed 801, not a duplicate
    appendRow(b.data(), "InBox.DAT",
              receivedRow(b, a.pack("CQuo", no, "New"),
                          {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"U_No", no},
                           {"I_Code", "B01"}, {"U_Code", "A01"}, {"Title", title}}));
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    mail::testing::setCrashPoint(crashAtThirdLoad);
    mail::processMails(b.dm(), b.libs(), b.settings());
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the crash point was not reached";
  EXPECT_EQ(b.rows("COrd.DAT").size(), 3u);
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), 2u) << "each row commits at once, the third was caught before its commit";

  mail::processMails(b.dm(), b.libs(), b.settings());
  auto docs = b.rows("COrd.DAT");
  ASSERT_EQ(docs.size(), 3u) << "nothing loaded twice";
  std::map<std::string, std::string> partnerOf;
  for (auto& d : docs) partnerOf[d["I_NO"]] = d["U_NO"];
  std::set<std::string> logged;
  for (auto& l : b.rows("LSndRec.DAT")) {
    logged.insert(l["I_NO"]);
    EXPECT_TRUE(partnerOf.count(l["I_NO"])) << l["I_NO"];
  }
  EXPECT_EQ(logged.size(), 3u) << "each row logs the copy it loaded";
  std::map<std::string, std::string> partnerOfTitle;
  for (auto& r : b.backupRows("InBox.DAT")) partnerOfTitle[r["TITLE"]] = r["U_NO"];
  EXPECT_EQ(partnerOfTitle, (std::map<std::string, std::string>{{"first", "801"}, {"again", "801"}, {"other", "802"}}));
  EXPECT_TRUE(b.rows("InBox.DAT").empty());
}

}  // namespace
