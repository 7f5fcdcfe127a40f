// Answers to our records (replies, automatic reply notes, answers to
// registered mails) change a record only when its client sent them with the
// record's codes; anything else is kept, finished, with its reason.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <tuple>

#include "MailCoreSupport.h"

using namespace mailcore;

namespace {

// B's purchase order 31 and registered mail 20 went to A (client B01, whose
// mails come from ann@example.test); carl@other.test is another client.
class Answers : public ::testing::Test {
 public:
  void SetUp() override {
    b.addClient("B01", "A01", "ann@example.test");
    b.addClient("C01", "Z01", "carl@other.test");
    b.addDocument("COrd", "31",
                  {{"I_CODE", "B01"}, {"U_CODE", "A01"}, {"U_EMAIL", "ann@example.test"}, {"I_TITLE", "Ours"}}, 1);
    b.addDocument("COrd", "32", {{"I_CODE", "C01"}, {"U_CODE", "Z01"}, {"U_EMAIL", "carl@other.test"}}, 1);
    appendRow(b.data(), "MailRegu.DAT",
              {{"I_NO", "20"}, {"I_CODE", "B01"}, {"U_CODE", "A01"}, {"I_EMAIL", "bob@example.test"},
               {"U_EMAIL", "ann@example.test"}, {"I_TITLE", "Ours"}, {"MAIL", "New"}});
    // A's quotation 701 answers our order 31: our line priced, one line of A's.
    a.addDocument("CQuo", "701",
                  {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"U_NO", "31"}, {"I_TITLE", "Their offer"},
                   {"I_EMAIL", "mallory@evil.test"}},
                  0);
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", "701-1"}, {"I_NO", "701"}, {"U_NUM", "31-1"}, {"U_NO", "31"}, {"I_ITEMNO", "IT1"},
               {"I_PRICE", "2.5"}, {"I_QTY", "4"}});
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", "701-2"}, {"I_NO", "701"}, {"U_NO", "31"}, {"I_ITEMNO", "EXTRA"}, {"I_QTY", "1000"},
               {"I_PRICE", "99"}});
  }

  mail::ProcessReport process() { return mail::processMails(b.dm(), b.libs(), b.settings()); }

  // The answers A may send, each asking for an automatic reply.
  Row tradeReply(const Row& extra) {
    return row(receivedRow(b, a.pack("CQuo", "701", "Reply"),
                           {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "Reply"}, {"I_No", "31"}, {"U_No", "701"}}),
               extra);
  }
  Row autoReplyNote(const Row& extra) {
    return row(receivedRow(b, "", {{"Type", "Parcel"}, {"Table", "COrd"}, {"Mail", "AutRpy"}, {"I_No", "31"},
                                   {"Title", "20240301_10:00:00_0001     - AutoReply Mail #31"}}),
               extra);
  }
  Row reguAnswer(const Row& extra) {
    return row(receivedRow(b, "",
                           {{"Type", "ReguMail"}, {"Table", "MailRegu"}, {"Mail", "Reply"}, {"I_No", "20"},
                            {"U_No", "8"}, {"Title", "Re: ours"}, {"MailFrom", "Ann,Sales,Bob Co,B01"},
                            {"MailTo", "Bob,Buying,Ann Co,A01"}}),
               extra);
  }

  Site a, b;

 private:
  static Row row(Row r, const Row& extra) {
    r["I_Code"] = "B01";
    r["U_Code"] = "A01";
    r["Reply"] = "Auto";
    for (const auto& [k, v] : extra) r[k] = v;
    return r;
  }
};

struct Sender {
  const char* what;
  Row extra;
  const char* note;  // "" for a genuine answer
};

const Sender kSenders[] = {
    {"the client, case aside", {{"FmAddr", " ANN@Example.test "}}, ""},
    {"a stranger", {{"FmAddr", "mallory@evil.test"}}, "Refused: not the client"},
    {"another client", {{"FmAddr", "carl@other.test"}}, "Refused: not the client"},
    {"another client with its own codes",
     {{"FmAddr", "carl@other.test"}, {"I_Code", "C01"}, {"U_Code", "Z01"}},
     "Refused: not the client"},
    {"the client with another client's codes",
     {{"FmAddr", "ann@example.test"}, {"I_Code", "C01"}, {"U_Code", "Z01"}},
     "Refused: other codes"},
    {"the client with no partner code", {{"FmAddr", "ann@example.test"}, {"U_Code", ""}}, "Refused: other codes"},
};

using Kind = Row (Answers::*)(const Row&);
const std::pair<const char*, Kind> kKinds[] = {
    {"trade reply", &Answers::tradeReply},
    {"automatic reply note", &Answers::autoReplyNote},
    {"answer to a registered mail", &Answers::reguAnswer},
};

class AnswerFrom : public Answers, public ::testing::WithParamInterface<std::tuple<size_t, size_t>> {};

TEST_P(AnswerFrom, OnlyTheRecordsClientWithItsCodesChangesIt) {
  const auto& [kindName, kind] = kKinds[std::get<0>(GetParam())];
  const Sender& s = kSenders[std::get<1>(GetParam())];
  const bool genuine = std::string(s.note).empty();
  auto records = [&] { return std::make_tuple(b.rows("COrd.DAT"), b.rows("COrdsub.DAT"), b.rows("MailRegu.DAT")); };
  auto before = records();
  appendRow(b.data(), "InBox.DAT", (this->*kind)(s.extra));
  auto report = process();

  EXPECT_EQ(report.loaded, genuine ? 1 : 0);
  EXPECT_EQ(report.forged, genuine ? 0 : 1);
  EXPECT_EQ(records() != before, genuine) << "records changed";
  // Nobody but the client gets a mail from us, and the client only at its
  // own address.
  auto out = b.rows("OutBox.DAT");
  ASSERT_EQ(out.size(), genuine ? 1u : 0u);
  if (genuine) EXPECT_EQ(out[0]["TOADDR"], "ann@example.test");
  // Kept, finished, with the reason.
  EXPECT_TRUE(b.rows("InBox.DAT").empty());
  auto kept = b.backupRows("InBox.DAT");
  ASSERT_EQ(kept.size(), 1u);
  if (!genuine) {
    EXPECT_EQ(kept[0]["MAILNOTE"], s.note);
    ASSERT_EQ(report.refused.size(), 1u);
    EXPECT_FALSE(report.refused[0].why.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerFrom,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kKinds)),
                                            ::testing::Range(size_t(0), std::size(kSenders))),
                         [](const auto& p) {
                           std::string name = std::string(kKinds[std::get<0>(p.param)].first) + " from " +
                                              kSenders[std::get<1>(p.param)].what;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST_F(Answers, ReplyChangesThePartnersSideOnly) {
  appendRow(b.data(), "InBox.DAT", tradeReply({{"FmAddr", "ann@example.test"}}));
  ASSERT_EQ(process().loaded, 1);
  Row doc = b.rows("COrd.DAT").at(0);
  EXPECT_EQ(doc["U_NO"], "701");
  EXPECT_EQ(doc["U_TITLE"], "Their offer");
  // Where our next send of the document goes, and whose it is, stay ours.
  EXPECT_EQ(doc["U_EMAIL"], "ann@example.test");
  EXPECT_EQ(doc["I_CODE"], "B01");
  EXPECT_EQ(doc["U_CODE"], "A01");
  EXPECT_EQ(doc["I_TITLE"], "Ours");

  auto lines = b.rows("COrdsub.DAT");
  ASSERT_EQ(lines.size(), 3u);  // order 31's line, order 32's line, A's added line
  EXPECT_EQ(lines[0]["U_PRICE"], "2.5");
  EXPECT_EQ(lines[0]["I_QTY"], "2") << "our own quantity stays";
  Row added = lines.back();
  EXPECT_EQ(added["I_NO"], "31");
  EXPECT_EQ(added["U_ITEMNO"], "EXTRA");
  EXPECT_EQ(added["U_QTY"], "1000");
  EXPECT_EQ(added["U_PRICE"], "99");
  // Nothing of the mail counts in our amounts until we take the line over.
  for (const char* own : {"I_ITEMNO", "I_QTY", "I_PRICE", "I_AMT", "I_TOTAMT"}) EXPECT_EQ(added[own], "") << own;
}

TEST_F(Answers, ClientsMailNamingAnotherDocumentLoadsNothing) {
  // A genuine mail of A's about order 31 whose file answers order 32, which
  // is carl's.
  a.addDocument("CQuo", "702", {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"U_NO", "32"}, {"I_TITLE", "Hijack"}}, 1);
  Row r = tradeReply({{"FmAddr", "ann@example.test"}, {"Reply", "No"}});
  fs::path file = receivedRow(b, a.pack("CQuo", "702", "Reply"), {})["Attachment"];
  r["Attachment"] = file.string();
  appendRow(b.data(), "InBox.DAT", r);
  auto before = std::make_pair(b.rows("COrd.DAT"), b.rows("COrdsub.DAT"));
  auto report = process();
  EXPECT_EQ(report.loaded, 0);
  ASSERT_EQ(report.refused.size(), 1u);
  EXPECT_NE(report.refused[0].why.find("32"), std::string::npos) << report.refused[0].why;
  EXPECT_EQ(std::make_pair(b.rows("COrd.DAT"), b.rows("COrdsub.DAT")), before);
  EXPECT_EQ(b.rows("InBox.DAT").size(), 1u) << "a refused file waits in the in-box, as any";
}

TEST_F(Answers, NewDocumentsAutomaticReplyGoesOnlyToItsClient) {
  a.addDocument("CQuo", "800", {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 1);
  struct Case {
    const char* from;
    const char* code;
    const char* replyTo;  // "" for none
  } cases[] = {
      {"Ann@Example.test", "B01", "ann@example.test"},
      {"mallory@evil.test", "B01", ""},
      {"mallory@evil.test", "NOBODY", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + std::string(" as ") + c.code);
    const size_t outBefore = b.rows("OutBox.DAT").size();
    appendRow(b.data(), "InBox.DAT",
              receivedRow(b, a.pack("CQuo", "800", "New"),
                          {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"Reply", "Auto"}, {"U_No", "800"},
                           {"I_Code", c.code}, {"U_Code", "A01"}, {"FmAddr", c.from}}));
    auto report = process();
    EXPECT_EQ(report.loaded, 1) << "a new document loads from anyone unless KnownSendersOnly";
    auto out = b.rows("OutBox.DAT");
    if (*c.replyTo) {
      ASSERT_EQ(out.size(), outBefore + 1);
      EXPECT_EQ(out.back()["TOADDR"], c.replyTo);
    } else {
      EXPECT_EQ(out.size(), outBefore);
      EXPECT_EQ(report.repliesWithheld, 1);
    }
  }
}

}  // namespace
