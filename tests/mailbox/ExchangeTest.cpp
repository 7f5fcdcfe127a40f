// An out-box row of one installation travels through real SMTP and POP3
// servers and arrives as an in-box row of another.
#include <gtest/gtest.h>

#include <set>

#include "MailTestSupport.h"

using namespace mailtest;

namespace {

// Fixture with two installations: `a` only sends from its out-box and `b` only receives into its
// in-box, so each test crosses from one to the other.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().send && library().receive) << dlerror();
    // Emptying every mailbox a test may use keeps earlier runs out of the counts that
    // `waitForMessages` and `messageFiles` return.
    for (const char* u : {"ann", "bob", "carol", "dave"}) emptyMailbox(u);
  }
  std::string dataA() const { return a.folder() + "Data/"; }
  std::string dataB() const { return b.folder() + "Data/"; }
  // `host` is the name the client announces to the SMTP server;
  // `UnreachableOrBadServerMarksNothing` feeds it a name with a line break to show a bad one stops
  // the send.
  int32_t send(const std::string& host = "localhost") {
    return library().send(dataA().c_str(), "OutBox.Dat", servers().smtp.c_str(), host.c_str());
  }
  // Fetches over POP3 into `b`'s in-box, with attachments written under `b`'s `tmpin/`; returns
  // the count of mails stored, or a negative value when the fetch fails.
  int32_t receive(const std::string& user, const std::string& password) {
    return library().receive(dataB().c_str(), "InBox.Dat", (b.folder() + "tmpin/").c_str(), servers().pop3.c_str(),
                             user.c_str(), password.c_str());
  }
  // `passwords.at` throws for a user without a password, so only the users the servers know can be
  // fetched this way.
  int32_t receive(const std::string& user) { return receive(user, servers().passwords.at(user)); }
  // Row from ann whose MailFrom and MailTo hold comma-separated name parts, and whose Lines ends
  // each line with a lone CR. After a send, UserCode `U7` shows up as the tail of MailNote.
  Row outRow(const std::string& to, const std::string& title) {
    return {{"MailFrom", "Ann Lee, Sales, Bob Trading, B001"},
            {"FmAddr", servers().address("ann")},
            {"MailTo", "Bob Wu, Buying, Ann Export, A001"},
            {"ToAddr", to},
            {"Title", title},
            {"Lines", "line one\rline two\r"},
            {"UserCode", "U7"}};
  }

  testsupport::Installed a, b;
};

// Deterministic bytes that include NUL and cover all 256 values; the `i / 7` term keeps the
// pattern from repeating every 256 bytes (for example i=0 gives 0, i=1 gives 131, i=7 gives 150).
std::string binaryContent(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 131 + i / 7) & 0xFF);
  return s;
}

}  // namespace

TEST_F(Exchange, RowArrivesWithPairsExchangedAndAttachmentIntact) {
  // 51203 bytes is 2 past a multiple of 3, so its base64 ends in one `=` pad.
  const std::string content = binaryContent(50 * 1024 + 3);
  // A non-ASCII file name, to show the name survives the trip unchanged.
  const fs::path file = fs::path(a.folder()) / "tmpout" / "報價單PLK0000001.dss";
  testsupport::writeFile(file, content);
  Row row = outRow(servers().address("bob"), "報價 Quotation 第一號");
  row.insert({{"Attach", file.string()},
              {"Type", "Parcel"},
              {"Table", "CQuo"},
              {"CateName", "Quote"},
              {"I_No", "1001"},
              {"U_No", "77"},
              {"I_Code", "A001"},
              {"U_Code", "B001"},
              {"I_Pass", "p1"},
              {"U_Pass", "p2"},
              {"Mail", "Reply"},
              {"Reply", "Auto"}});
  appendRow(dataA(), "OutBox.DAT", row);

  // `send` returns nonzero only when every waiting row went out (see
  // `RefusedRowStaysWaitingAndTheOthersGo`).
  EXPECT_NE(send(), 0);
  auto sent = readRows(dataA(), "OutBox.DAT");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["SendFlag"], "1");
  EXPECT_EQ(sent[0]["MailNote"].size(), 20u);  // "yyyymmdd_hh:nn:ss_" + "U7"
  EXPECT_TRUE(sent[0]["MailNote"].ends_with("_U7"));

  // Delivery through SMTP does not finish on its own schedule; waiting for the mail before
  // fetching keeps the receive from finding an empty mailbox.
  ASSERT_TRUE(waitForMessages("bob", 1));
  EXPECT_EQ(receive("bob"), 1);
  auto in = readRows(dataB(), "InBox.DAT");
  ASSERT_EQ(in.size(), 1u);
  Row r = in[0];
  EXPECT_EQ(r["InDate"].size(), 8u);
  EXPECT_EQ(r["InTime"].size(), 8u);
  EXPECT_EQ(r["MailFrom"], "Ann Lee, Sales, Bob Trading, B001");
  EXPECT_EQ(r["FmAddr"], servers().address("ann"));
  EXPECT_EQ(r["MailTo"], "Bob Wu, Buying, Ann Export, A001");
  EXPECT_EQ(r["ToAddr"], servers().address("bob"));
  EXPECT_EQ(r["Title"], "報價 Quotation 第一號");
  EXPECT_EQ(r["Lines"], "line one\rline two\r");
  EXPECT_EQ(r["Type"], "Parcel");
  EXPECT_EQ(r["Table"], "CQuo");
  EXPECT_EQ(r["CateName"], "Quote");
  EXPECT_EQ(r["Mail"], "Reply");
  EXPECT_EQ(r["Reply"], "Auto");
  // Own side always in the I_ fields: the pairs arrive exchanged.
  EXPECT_EQ(r["I_No"], "77");
  EXPECT_EQ(r["U_No"], "1001");
  EXPECT_EQ(r["I_Code"], "B001");
  EXPECT_EQ(r["U_Code"], "A001");
  EXPECT_EQ(r["I_Pass"], "p2");
  EXPECT_EQ(r["U_Pass"], "p1");
  // Fields the sender keeps for itself arrive empty: the sent time note, the sent flag and the
  // user code.
  EXPECT_EQ(r["MailNote"], "");
  EXPECT_EQ(r["SendFlag"], "");
  EXPECT_EQ(r["UserCode"], "");
  EXPECT_EQ(r["AttachFile"], "報價單PLK0000001.dss");
  const fs::path stored = fs::path(b.folder()) / "tmpin" / "報價單PLK0000001.dss";
  // Attachment holds the full stored path and AttachFile only the bare name.
  EXPECT_EQ(r["Attachment"], stored.string());
  EXPECT_EQ(testsupport::readFile(stored), content);

  // Deleted on the server once stored: a second fetch brings nothing.
  EXPECT_EQ(receive("bob"), 0);
  EXPECT_EQ(readRows(dataB(), "InBox.DAT").size(), 1u);
}

// Whatever script or spacing a row holds, the partner's in-box row holds the
// same bytes: the names are split at their commas by position there, so a
// lost or added blank files a name in the wrong field or under another name.
struct ExactCase {
  const char* script;
  const char* mailFrom;
  const char* mailTo;
  const char* title;
  const char* lines;
  const char* code;  // I_Code and, turned around, part of U_Code and CateName
};

// Each case differs in script or blanks; `BlanksAtTheEnds` also carries text shaped like an
// encoded word in the title, which must arrive as literal text and not decoded.
const ExactCase kExactCases[] = {
    {"Chinese", "Ann, Sales, 買家, C2", "王小明, 採購部, 賣方公司, C1", "報價 Quotation 第一號",
     "Mail To :王小明, 採購部, 賣方公司, C1\rMessage :Parcel, CQuo, Quote\r", "買家 01"},
    {"Japanese", "山田 太郎, 営業部, 株式会社 東京, J1", "鈴木 花子, 購買部, 大阪 商事, J2", "見積書 第 2 号 のご案内",
     "お世話になっております。\n見積書を お送りします。\n", "東京-01"},
    {"AccentedLatin", "Émile Zoë, Ventes, Société Générale, C3", "José Núñez, Compras, Señor Ltd, C4",
     "Devis n° 3 – été", "Ça va très bien, merci.\r\nÀ bientôt\r\n", "Zoë"},
    {"OnlyNonAscii", "買家", "賣方", "報價", "報價", "買"},
    {"EmptyPartsAndCommasBesideEncodedText", ", , 買家, C2", "買家,C2 ,é, x", ",報價,", "a,買,b", "C,2"},
    {"BlanksAtTheEnds", "  Ann , Sales ,  買家 , C2  ", " Bob  Wu ,, é ,  ", "  two  blanks  =?utf-8?Q?x?=  ",
     "  indented\ntrailing  \n\n", " P 9 "},
    {"EmptyNamesAndAsciiOnly", "", ", , , ", "Plain title", "", "A001"},
};

TEST_F(Exchange, NamesTitlesBodiesAndRoutingFieldsArriveByteForByte) {
  // I_No is 1000 plus the case index, so each row has its own key; on the in-box side that value
  // turns up in U_No.
  std::map<std::string, Row> sent;  // by the I_No each row was sent with
  int n = 0;
  for (const auto& c : kExactCases) {
    Row row = {{"MailFrom", c.mailFrom},
               {"FmAddr", servers().address("ann")},
               {"MailTo", c.mailTo},
               {"ToAddr", servers().address("bob")},
               {"Title", c.title},
               {"Lines", c.lines},
               {"Type", "Parcel"},
               {"Table", "CQuo"},
               {"CateName", c.code},
               {"I_No", std::to_string(1000 + n++)},
               {"U_No", std::string(" ") + c.script},
               {"I_Code", c.code},
               {"U_Code", std::string(c.code) + " 乙"},
               {"I_Pass", "p 1"},
               {"U_Pass", "p2 "},
               {"Mail", "New"},
               {"Reply", "Auto"}};
    appendRow(dataA(), "OutBox.DAT", row);
    // What the table kept (widths cut it) is what must arrive.
    sent[row["I_No"]] = readRows(dataA(), "OutBox.DAT").back();
  }
  // `ASSERT` here: with any row left unsent, the per-field checks below would only add noise.
  ASSERT_NE(send(), 0);
  ASSERT_TRUE(waitForMessages("bob", sent.size()));
  ASSERT_EQ(receive("bob"), int32_t(sent.size()));

  // Out-box field to in-box field. The names, title, body and routing fields keep their place,
  // while each I_/U_ pair swaps.
  const std::pair<const char*, const char*> same[] = {
      {"MailFrom", "MailFrom"}, {"MailTo", "MailTo"}, {"Title", "Title"}, {"Lines", "Lines"},
      {"Type", "Type"},         {"Table", "Table"},   {"CateName", "CateName"}, {"Mail", "Mail"},
      {"Reply", "Reply"},       {"FmAddr", "FmAddr"}, {"ToAddr", "ToAddr"},
      // The pairs arrive turned around: the receiver's own side is I_.
      {"I_No", "U_No"}, {"U_No", "I_No"}, {"I_Code", "U_Code"}, {"U_Code", "I_Code"},
      {"I_Pass", "U_Pass"}, {"U_Pass", "I_Pass"}};
  auto in = readRows(dataB(), "InBox.DAT");
  ASSERT_EQ(in.size(), sent.size());
  for (auto& r : in) {
    // Every in-box row must match exactly one sent row through its U_No. A row that fails is
    // reported by its key and not compared.
    ASSERT_EQ(sent.count(r["U_No"]), 1u) << r["U_No"];
    Row& o = sent[r["U_No"]];
    for (const auto& [outField, inField] : same)
      EXPECT_EQ(r[inField], o[outField]) << o["U_No"] << ": " << outField << " sent as " << inField;
  }
}

// One mail with three attachments, a plain copy address in BC and a blind copy written as `Name
// <address>` in BCC.
TEST_F(Exchange, RegisteredMailWithSeveralAttachmentsAndCopies) {
  std::string paths;
  for (int i = 1; i <= 3; ++i) {
    fs::path f = fs::path(a.folder()) / ("note" + std::to_string(i) + ".txt");
    testsupport::writeFile(f, "note " + std::to_string(i) + "\n");
    paths += f.string() + "\n";
  }
  Row row = outRow(servers().address("bob"), "Registered");
  row["Type"] = "ReguMail";
  row["Table"] = "MailRegu";
  row["Attach"] = paths;
  row["BC"] = servers().address("carol");
  row["BCC"] = "Dave Copy <" + servers().address("dave") + ">";
  appendRow(dataA(), "OutBox.DAT", row);

  EXPECT_NE(send(), 0);
  ASSERT_TRUE(waitForMessages("bob", 1));
  ASSERT_TRUE(waitForMessages("carol", 1));
  ASSERT_TRUE(waitForMessages("dave", 1));
  // The blind copy is in no header the addressees see.
  std::string raw = testsupport::readFile(messageFiles("bob")[0]);
  // Nothing about dave in bob's raw mail, while carol's copy shows up as a `Cc: ` header.
  EXPECT_EQ(raw.find("dave"), std::string::npos) << raw.substr(0, 2000);
  EXPECT_NE(raw.find("Cc: "), std::string::npos);

  EXPECT_EQ(receive("bob"), 1);
  auto in = readRows(dataB(), "InBox.DAT");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(in[0]["Type"], "ReguMail");
  std::string tmpin = b.folder() + "tmpin/";
  // The input list ends with a newline but the stored lists do not: the stored Attachment and
  // AttachFile lists join their entries with single newlines.
  EXPECT_EQ(in[0]["Attachment"], tmpin + "note1.txt\n" + tmpin + "note2.txt\n" + tmpin + "note3.txt");
  EXPECT_EQ(in[0]["AttachFile"], "note1.txt\nnote2.txt\nnote3.txt");
  EXPECT_EQ(testsupport::readFile(tmpin + "note2.txt"), "note 2\n");
}

// Six rows: 0 and 4 are good, 1 has an unknown recipient, 2 a missing attachment, 3 an unusable
// address, and 5 is already flagged as sent.
TEST_F(Exchange, RefusedRowStaysWaitingAndTheOthersGo) {
  appendRow(dataA(), "OutBox.DAT", outRow(servers().address("bob"), "first"));
  appendRow(dataA(), "OutBox.DAT", outRow(servers().address("nobody"), "refused recipient"));
  Row missing = outRow(servers().address("bob"), "attachment missing");
  missing["Attach"] = a.folder() + "tmpout/not-there.dss";
  appendRow(dataA(), "OutBox.DAT", missing);
  appendRow(dataA(), "OutBox.DAT", outRow("not an address", "bad address"));
  appendRow(dataA(), "OutBox.DAT", outRow(servers().address("bob"), "last"));
  Row done = outRow(servers().address("bob"), "sent before");
  done["SendFlag"] = "1";
  appendRow(dataA(), "OutBox.DAT", done);

  // Zero because some rows failed, even though rows 0 and 4 went out.
  EXPECT_EQ(send(), 0);
  auto rows = readRows(dataA(), "OutBox.DAT");
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0]["SendFlag"], "1");
  for (int i : {1, 2, 3}) {
    EXPECT_EQ(rows[size_t(i)]["SendFlag"], "") << rows[size_t(i)]["Title"];
    EXPECT_EQ(rows[size_t(i)]["MailNote"], "") << rows[size_t(i)]["Title"];
  }
  EXPECT_EQ(rows[4]["SendFlag"], "1");
  EXPECT_EQ(rows[5]["MailNote"], "");  // not sent again: it was no longer waiting
  ASSERT_TRUE(waitForMessages("bob", 2));
  // After the two expected mails arrive, a short pause gives any third mail (from rows 1–3 or 5)
  // time to show up before the count is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(messageFiles("bob").size(), 2u);
}

// Lengths around the 57 bytes of one base64 line and the 3 of one group.
TEST_F(Exchange, AttachmentsOfEveryLengthArriveIntact) {
  // One base64 line carries 57 input bytes (76 characters), so 56–58 and 113–115 sit around one
  // and two full lines, and 1–4 around one 3-byte group.
  const size_t sizes[] = {1, 2, 3, 4, 56, 57, 58, 113, 114, 115, 1000};
  std::string paths;
  for (size_t n : sizes) {
    fs::path f = fs::path(a.folder()) / ("len" + std::to_string(n) + ".bin");
    testsupport::writeFile(f, binaryContent(n));
    paths += f.string() + "\n";
  }
  Row row = outRow(servers().address("bob"), "lengths");
  row["Attach"] = paths;
  appendRow(dataA(), "OutBox.DAT", row);
  EXPECT_NE(send(), 0);
  ASSERT_TRUE(waitForMessages("bob", 1));
  EXPECT_EQ(receive("bob"), 1);
  for (size_t n : sizes) {
    const fs::path stored = fs::path(b.folder()) / "tmpin" / ("len" + std::to_string(n) + ".bin");
    EXPECT_EQ(testsupport::readFile(stored), binaryContent(n)) << n;
  }
}

// OpenSMTPD takes at most 100 mails a session; the rest go in a new one, and
// the fetch stores them all across several commits.
TEST_F(Exchange, MoreMailsThanTheServerTakesInOneSession) {
  // 105 is five past the 100 mails one OpenSMTPD session accepts, so the send must open a second
  // session.
  constexpr int kMails = 105;
  {
    // Rows are written through the table directly. The block ends the table's lifetime before
    // `send` reads the same file.
    store::Table t;
    t.setDatabaseFolder(dataA());
    t.setTableName("OutBox.DAT");
    t.open();
    for (int i = 0; i < kMails; ++i) {
      t.append();
      for (const auto& [k, v] : outRow(servers().address("bob"), "mail " + std::to_string(i))) t.setString(k, v);
      t.post();
    }
  }
  EXPECT_NE(send(), 0);
  auto rows = readRows(dataA(), "OutBox.DAT");
  ASSERT_EQ(rows.size(), size_t(kMails));
  for (const auto& r : rows) EXPECT_EQ(r.at("SendFlag"), "1") << r.at("Title");
  ASSERT_TRUE(waitForMessages("bob", kMails));

  EXPECT_EQ(receive("bob"), kMails);
  std::set<std::string> titles;
  for (auto& r : readRows(dataB(), "InBox.DAT")) titles.insert(r["Title"]);
  EXPECT_EQ(titles.size(), size_t(kMails));
  // Every fetched mail is deleted from the server: the mailbox is empty afterwards.
  EXPECT_TRUE(messageFiles("bob").empty());
}

TEST_F(Exchange, NothingWaitingIsSuccessWithoutAServer) {
  // The out-box holds no rows, so the unreachable server at port 1 is never needed and the call
  // still succeeds.
  EXPECT_NE(library().send(dataA().c_str(), "outbox.dat", "127.0.0.1:1", "localhost"), 0);
}

TEST_F(Exchange, UnreachableOrBadServerMarksNothing) {
  appendRow(dataA(), "OutBox.DAT", outRow(servers().address("bob"), "waiting"));
  struct Case {
    const char* server;
    const char* host;
  } cases[] = {
      {"127.0.0.1:1", "localhost"},             // nothing listens
      {"", "localhost"},                        // no server
      {servers().smtp.c_str(), "bad host\r\nRSET"},  // no valid EHLO name
  };
  for (const auto& c : cases) {
    // Each case leaves the one waiting row unflagged, so the next case finds it still waiting.
    EXPECT_EQ(library().send(dataA().c_str(), "OutBox.DAT", c.server, c.host), 0) << c.server;
    EXPECT_EQ(readRows(dataA(), "OutBox.DAT")[0]["SendFlag"], "") << c.server;
  }
  // A missing table and a null folder both fail before anything is sent.
  EXPECT_EQ(library().send(dataA().c_str(), "NoSuch.DAT", servers().smtp.c_str(), "localhost"), 0);
  EXPECT_EQ(library().send(nullptr, "OutBox.DAT", servers().smtp.c_str(), "localhost"), 0);
}

TEST_F(Exchange, WrongPasswordOrUnreachableHostWritesNothing) {
  // One mail on the server lets the test show that a failed fetch leaves it there.
  deliverRaw("bob", "From: x@example.test\r\nSubject: kept\r\n\r\nbody\r\n");
  EXPECT_LT(receive("bob", "wrong password"), 0);
  EXPECT_LT(library().receive(dataB().c_str(), "InBox.Dat", (b.folder() + "tmpin/").c_str(), "127.0.0.1:1", "bob",
                              servers().passwords.at("bob").c_str()),
            0);
  EXPECT_LT(library().receive(dataB().c_str(), "NoSuch.Dat", (b.folder() + "tmpin/").c_str(),
                              servers().pop3.c_str(), "bob", servers().passwords.at("bob").c_str()),
            0);
  EXPECT_TRUE(readRows(dataB(), "InBox.DAT").empty());
  EXPECT_TRUE(allFiles(b.folder() + "tmpin").empty());
  EXPECT_EQ(messageFiles("bob").size(), 1u);  // still on the server
  // With the right password the same mail is then fetched, so the earlier failures were not caused
  // by the mail.
  EXPECT_EQ(receive("bob"), 1);
}
