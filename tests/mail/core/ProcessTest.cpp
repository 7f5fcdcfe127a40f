// "Process": each kind of received mail taken into the data, or left alone.
#include <gtest/gtest.h>

#include <functional>

#include "MailCoreSupport.h"
#include "support/Command.h"
#include "store/Connection.h"

using namespace mailcore;
using testsupport::Outcome;

namespace {

// A partner ("A", code A01) and us ("B", code B01) with the same application
// type, so that the shipped default settings rows serve both.
class Process : public ::testing::Test {
 public:
  void SetUp() override {
    a.addDocument("CQuo", "700", {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"I_TITLE", "Bolts"}}, 3);
    b.addClient("B01", "A01", "ann@example.test");  // A, whose mails come from ann@example.test
  }
  // A's quotation 700 as a new mail in B's in-box.
  Row newQuotation(const Row& extra = {}) {
    // The routing is seen from B's side: I_Code B01 is the receiver and U_Code A01 the sender, and
    // U_No is A's document number.
    Row routing = {{"Type", "Parcel"}, {"Table", "CQuo"},  {"CateName", "Quote"}, {"Mail", "New"},
                   {"Reply", "No"},    {"U_No", "700"},    {"I_Code", "B01"},     {"U_Code", "A01"}};
    // Entries in extra overwrite the defaults key by key, so one helper can make a row of another
    // mail kind, a row asking for an automatic reply, or a row from another sender.
    for (const auto& [k, v] : extra) routing[k] = v;
    // a.pack turns A's document into the attachment of a New mail. The returned row carries that
    // file's path under "Attachment", which the refusal cases remove or overwrite.
    return receivedRow(b, a.pack("CQuo", "700", "New"), routing);
  }
  // Rows go straight into B's in-box table, so no mail server is involved.
  void receive(const Row& row) { appendRow(b.data(), "InBox.DAT", row); }
  // Process always runs on B's installation, so every check afterwards reads B's tables.
  mail::ProcessReport process() { return mail::processMails(b.dm(), b.libs(), b.settings()); }
  // Only log entries with the given ACTION are kept, so send entries such as SndMail never count
  // as loads.
  std::vector<Row> log(const std::string& action = "RcvMail") {
    std::vector<Row> out;
    for (auto& r : b.rows("LSndRec.DAT"))
      if (r["ACTION"] == action) out.push_back(r);
    return out;
  }

  // a is the partner and b is us; a's data is only read back through pack, or changed to make a
  // document differ.
  Site a, b;
};

TEST_F(Process, NewDocumentIsLoadedStampedLoggedAndBackedUp) {
  receive(newQuotation());
  auto report = process();
  EXPECT_EQ(report.loaded, 1);
  EXPECT_TRUE(b.prompt.texts().empty());

  auto docs = b.rows("COrd.DAT");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["U_NO"], "700");
  EXPECT_EQ(docs[0]["U_TITLE"], "Bolts");
  // A New document draws a fresh own number, and the last row of GetI_No.DAT is the one it got.
  const std::string number = b.rows("GetI_No.DAT").back()["I_NO"];
  EXPECT_EQ(docs[0]["I_NO"], number);

  auto logRows = log();
  ASSERT_EQ(logRows.size(), 1u);
  EXPECT_EQ(logRows[0]["I_NO"], number);
  EXPECT_EQ(logRows[0]["MAIL"], "New");
  EXPECT_EQ(logRows[0]["INIFILE"], "cqnewu.ini");
  EXPECT_EQ(logRows[0]["TMPFILENM"].size(), 19u);
  EXPECT_EQ(logRows[0]["LOGNOTE"].size(), 22u);  // "yyyymmdd_hh:nn:ss_0000"

  EXPECT_TRUE(b.rows("InBox.DAT").empty());
  auto backed = b.backupRows("InBox.DAT");
  ASSERT_EQ(backed.size(), 1u);
  // The backed-up row carries a stamp ending in the same _0000 suffix as the log's LOGNOTE.
  EXPECT_TRUE(backed[0]["MAILNOTE"].ends_with("_0000"));
  EXPECT_EQ(backed[0]["U_NO"], "700");
  EXPECT_TRUE(b.rows("OutBox.DAT").empty()) << "no reply was asked for";
}

TEST_F(Process, ReplyFillsThePartnersSideOfTheOwnDocument) {
  // B's purchase order 31 went to A, which answers with its quotation 700.
  b.addDocument("COrd", "31", {{"I_CODE", "B01"}, {"U_CODE", "A01"}}, 0);
  a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"U_NO", "31"}, {"I_TITLE", "Our offer"}},
                0);
  receive(receivedRow(b, a.pack("CQuo", "701", "Reply"),
                      {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "Reply"}, {"I_No", "31"}, {"U_No", "701"},
                       {"I_Code", "B01"}, {"U_Code", "A01"}}));
  // Counted beforehand, because a Reply fills document 31 (named by I_No) instead of creating a
  // document.
  auto numbers = b.rows("GetI_No.DAT").size();
  EXPECT_EQ(process().loaded, 1);
  auto docs = b.rows("COrd.DAT");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["U_NO"], "701");
  EXPECT_EQ(docs[0]["U_TITLE"], "Our offer");
  EXPECT_EQ(b.rows("GetI_No.DAT").size(), numbers) << "a reply draws no number";
  ASSERT_EQ(log().size(), 1u);
  // The log is keyed by our own number 31. A Reply uses the cqrpyu.ini settings file, where a New
  // uses cqnewu.ini.
  EXPECT_EQ(log()[0]["I_NO"], "31");
  EXPECT_EQ(log()[0]["INIFILE"], "cqrpyu.ini");
}

// A document backed up before its partner's reply came is the same
// document, moved: the reply fills in its partner's side there, and the row is
// finished instead of waiting for good.
TEST_F(Process, ReplyToABackedUpDocumentIsLoadedIntoItInTheBackup) {
  b.addDocument("COrd", "31", {{"I_CODE", "B01"}, {"U_CODE", "A01"}}, 2);
  // The command line moves purchase 31 out of the data folder, so the reply can only find it in
  // the backup.
  Outcome moved = testsupport::runCommand("'" + b.folder() + "parcelink-cli' --folder '" + b.folder() +
                                          "' --yes backup-document purchase 31", true);
  ASSERT_EQ(moved.status, 0) << moved.out;
  ASSERT_TRUE(b.rows("COrd.DAT").empty());
  a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"U_NO", "31"}, {"I_TITLE", "Our offer"}},
                2);
  receive(receivedRow(b, a.pack("CQuo", "701", "Reply"),
                      {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "Reply"}, {"I_No", "31"}, {"U_No", "701"},
                       {"I_Code", "B01"}, {"U_Code", "A01"}}));
  // Line numbers are counted before processing: the lines added to the backed-up document still
  // draw them from the data folder.
  const auto lineNumbers = b.rows("GetI_Num.DAT").size();

  EXPECT_EQ(process().loaded, 1);
  EXPECT_TRUE(b.prompt.texts().empty()) << b.prompt.texts().front();
  auto docs = b.backupRows("COrd.DAT");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["U_NO"], "701");
  EXPECT_EQ(docs[0]["U_TITLE"], "Our offer");
  EXPECT_TRUE(b.rows("COrd.DAT").empty() && b.rows("COrdsub.DAT").empty()) << "nothing made anew";
  EXPECT_GE(b.backupRows("COrdsub.DAT").size(), 2u);
  EXPECT_GE(b.rows("GetI_Num.DAT").size(), lineNumbers) << "line numbers still come from the data folder";
  EXPECT_TRUE(b.rows("InBox.DAT").empty()) << "finished, not waiting";
  bool logged = false;
  // The RcvMail entry is looked for among the backup's log rows, because the log moved with the
  // document.
  for (auto& r : b.backupRows("LSndRec.DAT")) logged = logged || (r["I_NO"] == "31" && r["ACTION"] == "RcvMail");
  EXPECT_TRUE(logged) << "the log went with the document";
}

// Rows that must stay in the in-box as they came, with nothing loaded.
struct Refusal {
  // Used as the suffix of the test name.
  const char* name;
  // Builds the in-box row from the fixture, after SetUp has prepared both sites.
  std::function<Row(Process&)> row;
  // The exact prompt texts expected. Empty means the row is refused silently.
  std::vector<std::string> messages;
};

// Uses the Process fixture so that each case's lambda can call newQuotation on it.
class Refused : public Process, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, RowStaysUnprocessedWithNothingHalfLoaded) {
  receive(GetParam().row(*this));
  // The whole in-box is snapshotted, so any change to the row, even a flag, fails the comparison.
  auto before = b.rows("InBox.DAT");
  auto report = process();
  EXPECT_EQ(report.loaded, 0);
  EXPECT_EQ(b.prompt.texts(), GetParam().messages);
  EXPECT_EQ(b.rows("InBox.DAT"), before);
  EXPECT_TRUE(b.rows("COrd.DAT").empty());
  EXPECT_TRUE(b.rows("COrdsub.DAT").empty());
  EXPECT_TRUE(b.rows("MailRegu.DAT").empty());
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(b.backupRows("InBox.DAT").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        Refusal{"AttachmentMissing",
                [](Process& p) {
                  Row r = p.newQuotation();
                  // The file is removed after packing, so the row names an attachment path that no
                  // longer exists.
                  fs::remove(r["Attachment"]);
                  return r;
                },
                {}},
        Refusal{"EngineRefusesTheFile",
                [](Process& p) {
                  Row r = p.newQuotation();
                  // The attachment exists but holds plain text instead of a packed document.
                  testsupport::writeFile(r["Attachment"], "not an exchange file\n");
                  return r;
                },
                {}},
        Refusal{"MailKindNeitherNewNorReply", [](Process& p) { return p.newQuotation({{"Mail", "Update"}}); },
                {}},
        Refusal{"AutomaticReplyForAnUnknownDocument",
                [](Process&) {
                  // No COrd document 999 exists. The message is matched exactly, down to its
                  // full-width exclamation mark.
                  return Row{{"Type", "Parcel"}, {"Table", "COrd"}, {"Mail", "AutRpy"}, {"I_No", "999"},
                             {"Title", "20240301_10:00:00_0000     - AutoReply Mail #999"}};
                },
                {"Can Not Find the Record of I_No =999！"}},
        Refusal{"AutomaticReplyNamingAMailTable",
                [](Process&) {
                  // A mail table named as the target is answered with the same "not found" message
                  // as a missing record.
                  return Row{{"Type", "Parcel"}, {"Table", "InBox"}, {"Mail", "AutRpy"}, {"I_No", "1"}};
                },
                {"Can Not Find the Record of I_No =1！"}},
        Refusal{"RegisteredMailAnsweringAnUnknownNumber",
                [](Process&) {
                  // No MailRegu entry 55 exists, and this refusal shows no prompt.
                  return Row{{"Type", "ReguMail"}, {"Table", "MailRegu"}, {"Mail", "Reply"}, {"I_No", "55"},
                             {"U_No", "8"}};
                },
                {}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Process, AutomaticReplyIsQueuedOnceWithEveryField) {
  // Not loadable (no such mail kind), so the row stays and the next run
  // meets it again.
  receive(newQuotation({{"Reply", "Auto"}, {"Mail", "Update"}, {"Type", "Other"}, {"I_No", "5"}}));
  // The user code ends up in both the reply's title and its USERCODE.
  b.dm().CurrentUserCode = "0042";
  EXPECT_EQ(process().repliesQueued, 1);
  // The second run meets the same row again but queues nothing, because the first run set the
  // row's SENDFLAG to 1.
  EXPECT_EQ(process().repliesQueued, 0);

  auto out = b.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), 1u);
  Row r = out[0];
  EXPECT_EQ(r["OUTDATE"].size(), 8u);
  EXPECT_EQ(r["OUTTIME"].size(), 8u);
  EXPECT_EQ(r["MAILFROM"], "Bob, Buying, Ann Co, A01");
  // The reply goes back to the sender: FMADDR is our own address and TOADDR the client address
  // given to addClient.
  EXPECT_EQ(r["FMADDR"], "bob@example.test");
  EXPECT_EQ(r["MAILTO"], "Ann, Sales, Bob Co, B01");
  EXPECT_EQ(r["TOADDR"], "ann@example.test");
  // The first 17 characters are the yyyymmdd_hh:nn:ss stamp. Then come the user code, padding and
  // the partner's number 700, while I_NO keeps the row's 5.
  EXPECT_EQ(r["TITLE"].substr(17), "_0042     - AutoReply Mail #700");
  EXPECT_EQ(r["TYPE"], "Other");
  EXPECT_EQ(r["CATENAME"], "Quote");
  EXPECT_EQ(r["TABLE"], "CQuo");
  EXPECT_EQ(r["I_NO"], "5");
  EXPECT_EQ(r["U_NO"], "700");
  EXPECT_EQ(r["I_CODE"], "B01");
  EXPECT_EQ(r["U_CODE"], "A01");
  EXPECT_EQ(r["MAIL"], "AutRpy");
  // REPLY is No on the reply itself, and a received automatic reply is never answered (see the
  // next test).
  EXPECT_EQ(r["REPLY"], "No");
  EXPECT_EQ(r["USERCODE"], "0042");
  for (const char* empty : {"LINES", "ATTACH", "BC", "BCC", "I_PASS", "U_PASS", "SENDFLAG", "MAILNOTE"})
    EXPECT_EQ(r[empty], "") << empty;
  EXPECT_EQ(b.rows("InBox.DAT").at(0)["SENDFLAG"], "1");
}

TEST_F(Process, PartnersAutomaticReplyIsNotedOnTheOwnDocument) {
  b.addDocument("CQuo", "12", {{"I_CODE", "B01"}}, 1);
  const std::string title = "20240301_10:00:00_0001     - AutoReply Mail #12";
  // An automatic reply loads without a packed file: the attachment path is never read, and only
  // its file name x.dss is logged.
  receive({{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "AutRpy"}, {"Reply", "No"}, {"I_No", "12"},
           {"U_No", "88"}, {"I_Code", "B01"}, {"FmAddr", "ann@example.test"}, {"Title", title},
           {"Attachment", "/nowhere/x.dss"}});
  EXPECT_EQ(process().loaded, 1);
  // 24 characters are kept: the 22-character stamp "20240301_10:00:00_0001" plus two spaces of
  // padding.
  EXPECT_EQ(b.rows("CQuo.DAT").at(0)["AUTRPYNOTE"], title.substr(0, 24));
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0]["I_NO"], "12");
  EXPECT_EQ(log()[0]["MAIL"], "AutRpy");
  EXPECT_EQ(log()[0]["TMPFILENM"], "x.dss");
  EXPECT_TRUE(b.rows("OutBox.DAT").empty()) << "an automatic reply is not answered";
}

TEST_F(Process, NewRegisteredMailGetsANumberAndThePartnersSide) {
  // A registered mail has no packed document, so no file is passed and the attachment is only
  // stored as a path.
  receive(receivedRow(b, "",
                      {{"Type", "ReguMail"}, {"Table", "MailRegu"}, {"Mail", "New"}, {"Reply", "No"}, {"U_No", "41"},
                       {"I_Code", "B01"}, {"U_Code", "A01"}, {"Title", "Price list"}, {"Lines", "See attached\r"},
                       {"Attachment", "/x/tmpin/list.pdf"}, {"MailFrom", "Ann,Sales,Bob Co,B01"},
                       {"MailTo", "Bob,,Ann Co,A01"}}));
  EXPECT_EQ(process().loaded, 1);
  auto regu = b.rows("MailRegu.DAT");
  ASSERT_EQ(regu.size(), 1u);
  Row r = regu[0];
  const std::string number = b.rows("GetI_No.DAT").back()["I_NO"];
  EXPECT_EQ(r["I_NO"], number);
  // A 10-character date, while OUTDATE on a queued reply has 8.
  EXPECT_EQ(r["I_DATE"].size(), 10u);
  EXPECT_EQ(r["U_NO"], "41");
  EXPECT_EQ(r["U_TITLE"], "Price list");
  // The trailing carriage return of Lines is kept as it came.
  EXPECT_EQ(r["U_REMARK"], "See attached\r");
  EXPECT_EQ(r["U_ATTACH"], "/x/tmpin/list.pdf");
  EXPECT_EQ(r["I_CODE"], "B01");
  EXPECT_EQ(r["U_CODE"], "A01");
  EXPECT_EQ(r["I_EMAIL"], "bob@example.test");
  EXPECT_EQ(r["U_EMAIL"], "ann@example.test");
  // Each name string is split at its commas. The partner's attention and department come from
  // MailFrom and ours from MailTo. The third parts land crosswise: I_NAME comes from MailFrom
  // ("Bob Co") and U_NAME from MailTo ("Ann Co").
  EXPECT_EQ(r["U_ATTNAME"], "Ann");
  EXPECT_EQ(r["U_DEPNAME"], "Sales");
  EXPECT_EQ(r["I_NAME"], "Bob Co");
  EXPECT_EQ(r["I_ATTNAME"], "Bob");
  EXPECT_EQ(r["I_DEPNAME"], "");
  EXPECT_EQ(r["U_NAME"], "Ann Co");
  // A stored entry is marked Reply even though the mail came as New.
  EXPECT_EQ(r["MAIL"], "Reply");
  ASSERT_EQ(log().size(), 1u);
  EXPECT_EQ(log()[0]["I_NO"], number);
  EXPECT_EQ(log()[0]["INIFILE"], "") << "registered mails use no settings file";
  EXPECT_EQ(log()[0]["TMPFILENM"], "");
}

TEST_F(Process, AnswerToOwnRegisteredMailAndItsAutomaticReplyMergeIntoTheEntry) {
  appendRow(b.data(), "MailRegu.DAT", {{"I_NO", "20"}, {"I_CODE", "B01"}, {"I_TITLE", "Ours"}, {"MAIL", "New"}});
  // "no commas" splits into three empty parts, which is why U_ATTNAME ends up empty.
  receive({{"Type", "ReguMail"}, {"Table", "MailRegu"}, {"Mail", "AutRpy"}, {"I_No", "20"}, {"U_No", "77"},
           {"I_Code", "B01"}, {"FmAddr", "ann@example.test"},
           {"Title", "20240301_10:00:00_0001     - AutoReply Mail #20"}, {"MailFrom", "no commas"}});
  EXPECT_EQ(process().loaded, 1);
  Row r = b.rows("MailRegu.DAT").at(0);
  EXPECT_EQ(r["AUTRPYNOTE"], "20240301_10:00:00_0001  ");
  EXPECT_EQ(r["U_NO"], "77");
  EXPECT_EQ(r["U_ATTNAME"], "");
  EXPECT_EQ(r["I_TITLE"], "Ours");
  // I_TITLE is kept and MAIL is set to Reply, the same as for a new entry.
  EXPECT_EQ(r["MAIL"], "Reply");
}

// A partner who sends one order twice gets one document here, and one
// answer; a changed document loads again.
TEST_F(Process, TheSameNewDocumentTwiceIsLoadedOnce) {
  // Both rows pack the same document; only the routing titles differ, and the title does not make
  // a document new.
  receive(newQuotation({{"Title", "first"}}));
  // The duplicate asks for an automatic reply, and none is queued for it.
  receive(newQuotation({{"Title", "again"}, {"Reply", "Auto"}}));
  auto report = process();
  EXPECT_EQ(report.loaded, 1);
  EXPECT_EQ(report.duplicates, 1);
  ASSERT_EQ(b.rows("COrd.DAT").size(), 1u);
  const std::string number = b.rows("COrd.DAT")[0]["I_NO"];
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_EQ(report.refused[0].title, "again");
  // The refusal names the I_No the first copy was loaded under.
  EXPECT_NE(report.refused[0].why.find("I_No = " + number), std::string::npos) << report.refused[0].why;
  EXPECT_TRUE(b.rows("OutBox.DAT").empty()) << "a duplicate is not answered";
  EXPECT_TRUE(b.rows("InBox.DAT").empty());
  auto backed = b.backupRows("InBox.DAT");
  ASSERT_EQ(backed.size(), 2u);
  // Both rows leave the in-box. Only the second is noted as a duplicate, and only the first is
  // logged.
  EXPECT_EQ(backed[1]["MAILNOTE"], "Duplicate: loaded before");
  EXPECT_EQ(log().size(), 1u);

  // In a later run too; a changed document, or one whose document was
  // deleted since, loads.
  receive(newQuotation({{"Title", "third"}}));
  EXPECT_EQ(process().duplicates, 1);
  // Changing A's document changes the packed content, so the next copy counts as new.
  setText(a.data(), "CQuo.DAT", "I_TITLE", "Bolts, revised");
  receive(newQuotation({{"Title", "changed"}}));
  EXPECT_EQ(process().loaded, 1);
  auto docs = b.rows("COrd.DAT");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[1]["U_TITLE"], "Bolts, revised");
  {
    // The rows are deleted straight through the store, and the block closes the connection before
    // processing. Once its document is gone, a copy loads again, and the table is left with one
    // row.
    auto c = store::Connection::open(b.data() + "COrd.DAT", "COrd");
    c->exec("DELETE FROM COrd");
  }
  receive(newQuotation({{"Title", "after delete"}}));
  EXPECT_EQ(process().loaded, 1);
  EXPECT_EQ(b.rows("COrd.DAT").size(), 1u);
}

// A record backed up before its partner's answer came is the same record,
// moved: the answer is applied to it there, from its client only.
TEST_F(Process, AnswersToBackedUpRecordsAreAppliedInTheBackup) {
  // These records are written only to the backup, so the answers can be applied nowhere but there.
  appendRow(b.backup(), "CQuo.DAT", {{"I_NO", "12"}, {"I_CODE", "B01"}});
  appendRow(b.backup(), "MailRegu.DAT", {{"I_NO", "20"}, {"I_CODE", "B01"}, {"I_TITLE", "Ours"}, {"MAIL", "New"}});
  // A send entry that is already logged, so the order check shows new log rows appended after it.
  appendRow(b.backup(), "LSndRec.DAT", {{"I_NO", "20"}, {"ACTION", "SndMail"}});
  const std::string note = "20240301_10:00:00_0001     - AutoReply Mail #12";
  receive({{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "AutRpy"}, {"I_No", "12"}, {"U_No", "88"},
           {"I_Code", "B01"}, {"FmAddr", "ann@example.test"}, {"Title", note}});
  receive({{"Type", "ReguMail"}, {"Table", "MailRegu"}, {"Mail", "Reply"}, {"I_No", "20"}, {"U_No", "77"},
           {"I_Code", "B01"}, {"FmAddr", "ann@example.test"}, {"Title", "Re: Ours"},
           {"MailFrom", "Ann,Sales,Bob Co,B01"}});
  auto report = process();
  EXPECT_EQ(report.loaded, 2);
  EXPECT_TRUE(b.prompt.texts().empty()) << b.prompt.texts().front();
  EXPECT_EQ(b.backupRows("CQuo.DAT").at(0)["AUTRPYNOTE"], note.substr(0, 24));
  Row regu = b.backupRows("MailRegu.DAT").at(0);
  EXPECT_EQ(regu["U_NO"], "77");
  EXPECT_EQ(regu["U_TITLE"], "Re: Ours");
  EXPECT_EQ(regu["U_ATTNAME"], "Ann");
  EXPECT_EQ(regu["I_CODE"], "B01");
  EXPECT_EQ(regu["MAIL"], "Reply");
  EXPECT_TRUE(b.rows("CQuo.DAT").empty() && b.rows("MailRegu.DAT").empty()) << "nothing made anew";
  EXPECT_TRUE(b.rows("LSndRec.DAT").empty());
  std::vector<std::string> logged;
  for (auto& r : b.backupRows("LSndRec.DAT")) logged.push_back(r["I_NO"] + " " + r["ACTION"]);
  // The two RcvMail entries are appended in the order their rows came in.
  EXPECT_EQ(logged, (std::vector<std::string>{"20 SndMail", "12 RcvMail", "20 RcvMail"}));
  EXPECT_TRUE(b.rows("InBox.DAT").empty());

  // Someone else's answer to it changes nothing; a record found nowhere
  // still says so and its row waits.
  receive({{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "AutRpy"}, {"I_No", "12"}, {"I_Code", "B01"},
           {"FmAddr", "mallory@elsewhere.example"}, {"Title", "forged"}});
  // Number 99 exists in neither place: it prompts, and the row stays in the in-box.
  receive({{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "AutRpy"}, {"I_No", "99"}, {"I_Code", "B01"},
           {"FmAddr", "ann@example.test"}, {"Title", "to nothing"}});
  report = process();
  EXPECT_EQ(report.forged, 1);
  EXPECT_EQ(b.backupRows("CQuo.DAT").at(0)["AUTRPYNOTE"], note.substr(0, 24));
  EXPECT_EQ(b.backupRows("InBox.DAT").back()["MAILNOTE"], "Refused: not the client");
  EXPECT_EQ(b.prompt.texts(), std::vector<std::string>{"Can Not Find the Record of I_No =99！"});
  ASSERT_EQ(b.rows("InBox.DAT").size(), 1u);
  EXPECT_EQ(b.rows("InBox.DAT")[0]["TITLE"], "to nothing");
}

TEST_F(Process, ProcessedRowsArePassedOverAndUnloadedOnesWaitInOrder) {
  // A row that already has a MailNote is passed over, neither examined nor answered, and is only
  // moved to the backup.
  receive(newQuotation({{"MailNote", "20240101_00:00:00_0000"}, {"Reply", "Auto"}}));
  receive(newQuotation({{"Mail", "Update"}}));
  receive(newQuotation());
  auto report = process();
  // Examined are the Update row and the plain quotation. Moved are the already-processed row and
  // the loaded one. Only the Update row stays.
  EXPECT_EQ(report.examined, 2);
  EXPECT_EQ(report.loaded, 1);
  EXPECT_EQ(report.repliesQueued, 0);
  EXPECT_EQ(report.moved, 2);
  EXPECT_EQ(log().size(), 1u);
  auto left = b.rows("InBox.DAT");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["MAIL"], "Update");
}

TEST_F(Process, EmptyInBoxDoesNothing) {
  EXPECT_EQ(process().examined, 0);
  EXPECT_TRUE(b.prompt.texts().empty());
}

// Each part ends at its own comma, and whatever follows the last comma is dropped. So "a,b,c"
// gives an empty third part, and the spaces after commas are kept.
TEST(NameString, PartsNeedTheirClosingComma) {
  struct Case {
    const char* text;
    mail::NameParts parts;
  } cases[] = {
      {"Ann,Sales,Bob Co,B01", {"Ann", "Sales", "Bob Co"}},
      {"Ann, Sales, Bob Co, B01", {"Ann", " Sales", " Bob Co"}},
      {"no commas", {"", "", ""}},
      {"Ann,Sales", {"Ann", "", ""}},
      {",,Bob Co,", {"", "", "Bob Co"}},
      {"a,b,c", {"a", "b", ""}},
      {"", {"", "", ""}},
  };
  for (const auto& c : cases) {
    auto p = mail::splitNameString(c.text);
    EXPECT_EQ(p.first, c.parts.first) << c.text;
    EXPECT_EQ(p.second, c.parts.second) << c.text;
    EXPECT_EQ(p.third, c.parts.third) << c.text;
  }
}

}  // namespace

namespace {

// B takes in only mails from its clients when KnownSendersOnly is set.
class KnownSenders : public Process {
 public:
  void SetUp() override {
    Process::SetUp();
    // The client's address is stored padded and mixed-case. Matching ignores case, and the reply
    // goes to the trimmed stored form.
    appendRow(b.data(), "Client.DAT", {{"I_CODE", "B01"}, {"U_CODE", "A01"}, {"U_EMAIL", " Sales@A.example "}});
  }
  void knownSendersOnly(bool on) {
    // The option is written to the folder, and b.settings() must read it back.
    mail::writeKnownSendersOnly(b.folder(), on);
  }
};

}  // namespace

TEST_F(KnownSenders, OnlyClientsAddressesAreTakenInWhenAskedFor) {
  struct Case {
    const char* what;
    bool on;
    const char* from;
    bool loaded;
    bool answered;  // an automatic reply queued, to the client's own address
  } cases[] = {
      {"a client, case aside", true, "sales@a.EXAMPLE", true, true},
      {"a stranger", true, "someone@elsewhere.example", false, false},
      // Loaded, but a stranger gets no mail from us: the reply would go to
      // whatever address the mail names.
      {"a stranger, the option off", false, "someone@elsewhere.example", true, false},
  };
  // The cases run one after another on the same site, so every count is compared with its value
  // before the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    knownSendersOnly(c.on);
    EXPECT_EQ(b.settings().knownSendersOnly, c.on);
    const size_t docsBefore = b.rows("COrd.DAT").size(), outBefore = b.rows("OutBox.DAT").size();
    const size_t backedBefore = b.backupRows("InBox.DAT").size();
    setText(a.data(), "CQuo.DAT", "I_TITLE", c.what);  // the same document twice is a duplicate
    receive(newQuotation({{"FmAddr", c.from}, {"Reply", "Auto"}}));
    auto report = process();
    EXPECT_EQ(report.loaded, c.loaded ? 1 : 0);
    // A refused stranger is counted as an unknown sender and not as a load.
    EXPECT_EQ(report.unknownSenders, c.loaded ? 0 : 1);
    EXPECT_EQ(b.rows("COrd.DAT").size(), docsBefore + (c.loaded ? 1 : 0));
    auto out = b.rows("OutBox.DAT");
    ASSERT_EQ(out.size(), outBefore + (c.answered ? 1 : 0));  // the automatic reply
    // The reply goes to the client's stored address, not to the From address the mail named.
    if (c.answered) EXPECT_EQ(out.back()["TOADDR"], "Sales@A.example");
    // Finished either way: it leaves the in-box for the backup.
    EXPECT_TRUE(b.rows("InBox.DAT").empty());
    auto backed = b.backupRows("InBox.DAT");
    ASSERT_EQ(backed.size(), backedBefore + 1);
    // A stranger's row is still finished: it is backed up with its own note instead of waiting.
    if (!c.loaded) EXPECT_EQ(backed.back()["MAILNOTE"], "Unknown sender");
  }
}
