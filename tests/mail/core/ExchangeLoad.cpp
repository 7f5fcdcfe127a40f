#include "ExchangeLoad.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace mailcore {

namespace {

std::string n(int i) { return std::to_string(i); }

}  // namespace

ExchangeLoad::ExchangeLoad(int documents, int replies) : documents_(documents), replies_(replies) {
  std::vector<Row> inBox;
  b.addClient("B01", "A01", "ann@example.test");  // A, as B knows it: the sender of every row
  for (int i = 1; i <= documents; ++i) {
    std::string no = "70" + n(i);
    a.addDocument("CQuo", no, {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
    std::string title = "new " + no;
    titles_.push_back(title);
    inBox.push_back(receivedRow(b, a.pack("CQuo", no, "New"),
                                {{"Type", "Parcel"}, {"Table", "CQuo"}, {"CateName", "Quote"}, {"Mail", "New"},
                                 {"Reply", "Auto"}, {"U_No", no}, {"I_Code", "B01"}, {"U_Code", "A01"},
                                 {"Title", title}}));
  }
  for (int i = 1; i <= replies; ++i) {
    // Our order ORD<i> with one line went to A; A answers with its quotation
    // 9<i>: our line with A's price, and one line of A's own. (Our own
    // numbers stay clear of the ones the loads draw.)
    std::string ours = "ORD" + n(i), theirs = "9" + n(i);
    b.addDocument("COrd", ours, {{"I_CODE", "B01"}, {"U_CODE", "A01"}}, 1);
    appendRow(a.data(), "CQuo.DAT",
              {{"CATEGORY", "1"}, {"I_NO", theirs}, {"U_NO", ours}, {"I_CODE", "A01"}, {"U_CODE", "B01"},
               {"OUTMODE", "dss"}, {"MAIL", "Reply"}});
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", theirs + "-1"}, {"I_NO", theirs}, {"U_NUM", ours + "-1"}, {"U_NO", ours},
               {"I_ITEMNO", "IT1"}, {"I_PRICE", "2.5"}, {"I_QTY", "4"}});
    appendRow(a.data(), "CQuosub.DAT",
              {{"I_NUM", theirs + "-2"}, {"I_NO", theirs}, {"U_NO", ours}, {"I_ITEMNO", "EXTRA"}, {"I_QTY", "1"}});
    std::string title = "reply " + theirs;
    titles_.push_back(title);
    inBox.push_back(receivedRow(b, a.pack("CQuo", theirs, "Reply"),
                                {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "Reply"}, {"Reply", "No"},
                                 {"I_No", ours}, {"U_No", theirs}, {"I_Code", "B01"}, {"U_Code", "A01"},
                                 {"Title", title}}));
  }
  // Interleaved, as mails arrive.
  for (int i = 0; i < std::max(documents, replies); ++i) {
    if (i < documents) appendRow(b.data(), "InBox.DAT", inBox[size_t(i)]);
    if (i < replies) appendRow(b.data(), "InBox.DAT", inBox[size_t(documents + i)]);
  }
}

pid_t ExchangeLoad::startProcess() const { return startProcessRun(b); }

void ExchangeLoad::expectNothingLostOrDoubled(const std::string& context) const {
  std::multiset<std::string> seen;
  int stamped = 0;
  for (const auto& rows : {b.rows("InBox.DAT"), b.backupRows("InBox.DAT")})
    for (const auto& r : rows) {
      seen.insert(r.at("TITLE"));
      if (!r.at("MAILNOTE").empty()) ++stamped;
    }
  EXPECT_EQ(seen, std::multiset<std::string>(titles_.begin(), titles_.end()))
      << context << ": every row in exactly one of in-box and backup";
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), size_t(stamped)) << context << ": one log row per stamped row";
}

void ExchangeLoad::expectEachRowTakenInOnce(const std::string& context) const {
  expectNothingLostOrDoubled(context);
  EXPECT_TRUE(b.rows("InBox.DAT").empty()) << context << ": every row processed";

  // New documents: each of A's quotations once, with its two lines once.
  std::map<std::string, int> loadedFrom;
  std::map<std::string, std::string> partnerOf;
  for (const auto& d : b.rows("COrd.DAT"))
    if (!d.at("U_NO").empty()) {
      ++loadedFrom[d.at("U_NO")];
      partnerOf[d.at("I_NO")] = d.at("U_NO");
    }
  std::map<std::string, int> linesOf;
  for (const auto& l : b.rows("COrdsub.DAT")) ++linesOf[l.at("I_NO")];
  for (int i = 1; i <= documents_; ++i) {
    std::string no = "70" + n(i);
    EXPECT_EQ(loadedFrom[no], 1) << context << ": quotation " << no << " loaded once";
  }
  for (const auto& [own, partner] : partnerOf)
    if (partner.rfind("70", 0) == 0) EXPECT_EQ(linesOf[own], 2) << context << ": lines of " << own;

  // Replies: our order keeps its line, updated, and gains A's line once.
  for (int i = 1; i <= replies_; ++i) {
    std::string ours = "ORD" + n(i);
    EXPECT_EQ(linesOf[ours], 2) << context << ": reply lines of order " << ours;
  }

  // One log row per in-box row, each naming the document it wrote.
  std::map<std::string, int> logged;
  for (const auto& l : b.rows("LSndRec.DAT")) ++logged[l.at("I_NO")];
  EXPECT_EQ(b.rows("LSndRec.DAT").size(), size_t(documents_ + replies_)) << context;
  for (const auto& [own, partner] : partnerOf)
    if (partner.rfind("70", 0) == 0) EXPECT_EQ(logged[own], 1) << context << ": log of " << own;
  for (int i = 1; i <= replies_; ++i) EXPECT_EQ(logged["ORD" + n(i)], 1) << context << ": log of order ORD" << i;

  // At most one automatic reply per row; every new quotation asked for one.
  std::map<std::string, int> answered;
  for (const auto& r : b.rows("OutBox.DAT")) ++answered[r.at("U_NO")];
  for (const auto& r : b.backupRows("OutBox.DAT")) ++answered[r.at("U_NO")];
  for (int i = 1; i <= documents_; ++i) EXPECT_EQ(answered["70" + n(i)], 1) << context << ": replies to 70" << i;
  EXPECT_EQ(b.rows("OutBox.DAT").size(), size_t(documents_)) << context;
}

}  // namespace mailcore
