// A partner's reply that comes again (sent twice) finds the lines it added
// the first time by the partner's line number: it updates them and adds
// none twice.
#include <gtest/gtest.h>

#include "MailCoreSupport.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

using namespace mailcore;

namespace {

TEST(RepeatedReply, TheLineThePartnerAddedIsAddedOnceAndThenFollowsItsChanges) {
  Site a, b;
  b.addClient("B01", "A01", "ann@example.test");  // A, whose mails come from ann@example.test
  // Our purchase order 31 became A's quotation 701: A's two lines name ours
  // in U_NUM, and A added a line of its own (U_NUM is A's ReplyAdd and number).
  b.addDocument("COrd", "31", {{"I_CODE", "B01"}, {"U_CODE", "A01"}}, 2);
  a.addDocument("CQuo", "701", {{"I_CODE", "A01"}, {"U_CODE", "B01"}, {"U_NO", "31"}}, 0);
  for (const auto& [num, ours, item, qty] :
       {std::tuple{"701-1", "31-1", "IT1", "2"}, std::tuple{"701-2", "31-2", "IT2", "4"},
        std::tuple{"701-9", "RPY701-9", "EXTRA", "7"}})
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", num},
               {"I_NO", "701"},
               {"U_NUM", ours},
               {"I_ITEMNO", item},
               {"I_QTY", qty},
               {"I_PRICE", "3.5"},
               {"TAXTYPE", "Excl"}});
  auto answer = [&] {
    appendRow(b.data(), "InBox.DAT",
              receivedRow(b, a.pack("CQuo", "701", "Reply"),
                          {{"Type", "Parcel"},
                           {"Table", "CQuo"},
                           {"Mail", "Reply"},
                           {"I_No", "31"},
                           {"U_No", "701"},
                           {"I_Code", "B01"},
                           {"U_Code", "A01"}}));
  };
  auto linesOf31 = [&] {
    std::vector<Row> out;
    for (auto& l : b.rows("COrdsub.DAT"))
      if (l["I_NO"] == "31") out.push_back(l);
    return out;
  };

  answer();
  answer();
  EXPECT_EQ(mail::processMails(b.dm(), b.libs(), b.settings()).loaded, 2);
  auto lines = linesOf31();
  ASSERT_EQ(lines.size(), 3u) << "the added line is there once";
  EXPECT_EQ(lines[2]["U_NUM"], "701-9");
  EXPECT_EQ(lines[2]["U_ITEMNO"], "EXTRA");
  EXPECT_EQ(std::stod(lines[2]["U_QTY"]), 7);
  EXPECT_EQ(lines[2]["I_ITEMNO"], "") << "the partner's values stay on the partner's side";
  EXPECT_EQ(lines[2]["I_QTY"], "");

  // A changes its line and answers again: our copy of it follows.
  {
    auto c = store::Connection::open(store::resolveFile(a.data(), "CQuosub.DAT"), "CQuosub");
    auto st = c->prepare("UPDATE " + store::quoteIdent(store::tableInFile(*c)) + " SET I_QTY = ? WHERE I_NUM = ?");
    st.bind(1, store::Value(9.0));
    st.bind(2, store::Value("701-9"));
    st.step();
  }
  answer();
  EXPECT_EQ(mail::processMails(b.dm(), b.libs(), b.settings()).loaded, 1);
  lines = linesOf31();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(std::stod(lines[2]["U_QTY"]), 9);
  EXPECT_EQ(std::stod(lines[0]["U_QTY"]), 2) << "our own lines are matched by our number as before";
}

}  // namespace
