// A send killed at one of its commits, or just after the server took a mail,
// then run again: a mail that goes twice carries the same Message-ID both
// times, and the partner's receive stores it once and drops the copy.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>

#include "MailTestSupport.h"
#include "SmtpAcceptances.h"
#include "SyncKill.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

using namespace mailtest;

namespace {

constexpr const char* kPartner = "gina";  // no other test reads this mailbox
constexpr int kMails = 2;

std::string title(int i) { return "mail " + std::to_string(i); }

class Resend : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().send && library().receive) << dlerror();
  }
  void TearDown() override { emptyMailbox(kPartner); }

  // A new sender whose out-box holds the mails, and an empty partner mailbox.
  void arrange() {
    sender = std::make_unique<testsupport::Installed>();
    emptyMailbox(kPartner);
    for (int i = 0; i < kMails; ++i)
      appendRow(data(), "OutBox.DAT",
                {{"OutDate", "20240301"},
                 {"OutTime", "10:00:0" + std::to_string(i)},
                 {"MailFrom", "Ann"},
                 {"FmAddr", servers().address("ann")},
                 {"ToAddr", servers().address(kPartner)},
                 {"Title", title(i)},
                 {"Lines", "see the attachment\r"},
                 {"Type", "Parcel"},
                 {"Table", "CQuo"},
                 {"I_No", std::to_string(700 + i)},
                 {"Mail", "New"},
                 {"UserCode", "U7"}});
  }
  std::string data() const { return sender->folder() + "Data/"; }

  int32_t send(const CuttingProxy& proxy) {
    return library().send(data().c_str(), "OutBox.Dat", proxy.address().c_str(), "localhost");
  }

  // One send in a child, through a proxy that `seen` watches. It dies at its
  // killAtSync-th sync (0: it runs on and exits with the number of syncs it
  // made); the child's exit status, or -1 when it was killed.
  int sendInChild(SmtpAcceptances& seen, int killAtSync) {
    CuttingProxy proxy(smtpPort(), 0, 0, "DELE", seen.tap(), false);
    return seen.runInChild([&] {
      synckill::install(killAtSync);
      send(proxy);
      _exit(std::min(synckill::syncs(), 254));
    });
  }

  // The partner's mail into `partner`'s in-box.
  static int32_t receiveAt(const testsupport::Installed& partner) {
    return library().receive((partner.folder() + "Data/").c_str(), "InBox.Dat", (partner.folder() + "tmpin/").c_str(),
                             servers().pop3.c_str(), kPartner, servers().passwords.at(kPartner).c_str());
  }

  static int smtpPort() { return std::stoi(servers().smtp.substr(servers().smtp.rfind(':') + 1)); }

  std::unique_ptr<testsupport::Installed> sender;
};

TEST_F(Resend, KilledAtACommitOrAtTheServersAcceptanceTheMailReachesThePartnerOnce) {
  arrange();
  SmtpAcceptances counting;
  const int syncs = sendInChild(counting, 0);
  ASSERT_GT(syncs, kMails) << "every mark is a commit";
  ASSERT_LT(syncs, 254);

  struct Point {
    std::string where;
    int sync, acceptance;
  };
  std::vector<Point> points;
  for (int s = 1; s <= syncs; ++s)
    points.push_back({"sync " + std::to_string(s) + " of " + std::to_string(syncs), s, 0});
  for (int k = 1; k <= kMails; ++k) points.push_back({"the server took " + title(k - 1), 0, k});

  for (const auto& p : points) {
    SCOPED_TRACE("killed at " + p.where);
    arrange();
    SmtpAcceptances first(p.acceptance), again;
    ASSERT_EQ(sendInChild(first, p.sync), -1) << "the send was not killed there";
    {
      CuttingProxy proxy(smtpPort(), 0, 0, "DELE", again.tap(), false);
      EXPECT_NE(send(proxy), 0) << library().why();
    }
    for (auto& r : readRows(data(), "OutBox.DAT")) EXPECT_EQ(r["SendFlag"], "1") << r["Title"];

    // Every copy of a mail carries its row's one Message-ID.
    auto taken = first.taken();
    for (const auto& m : again.taken()) taken.push_back(m);
    std::map<std::string, std::set<std::string>> idsOf;
    for (const auto& m : taken) idsOf[m.subject].insert(m.messageId);
    ASSERT_EQ(idsOf.size(), size_t(kMails));
    for (const auto& [subject, ids] : idsOf) {
      EXPECT_EQ(ids.size(), 1u) << subject;
      EXPECT_FALSE(ids.begin()->empty()) << subject;
    }
    // Killed before the sender heard "taken": that mail went twice.
    if (p.acceptance) EXPECT_EQ(taken.size(), size_t(kMails + 1));

    // The partner stores each mail once; the copy is deleted on the server.
    ASSERT_TRUE(waitForMessages(kPartner, taken.size()));
    testsupport::Installed partner;
    EXPECT_EQ(receiveAt(partner), kMails) << library().why();
    std::multiset<std::string> titles;
    for (auto& r : readRows(partner.folder() + "Data/", "InBox.DAT")) titles.insert(r["Title"]);
    EXPECT_EQ(titles, (std::multiset<std::string>{title(0), title(1)}));
    EXPECT_TRUE(messageFiles(kPartner).empty());
  }
}

// A row's Message-ID belongs to that row alone. Here the server took the
// first mail but the sender died before marking it, and the user then
// removed the rows and wrote the document anew: the new row, under the freed
// row id, is a new mail with a new Message-ID, and the partner takes it in.
TEST_F(Resend, ARowWrittenUnderAFreedRowIdGetsANewMessageId) {
  arrange();
  SmtpAcceptances first(1), again;
  ASSERT_EQ(sendInChild(first, 0), -1);
  const Row row = readRows(data(), "OutBox.DAT").front();
  {
    auto c = store::Connection::open(store::resolveFile(data(), "OutBox.DAT"), "OutBox");
    c->exec("DELETE FROM " + store::quoteIdent(store::tableInFile(*c)));
  }
  Row anew = row;
  anew["OutTime"] = "11:00:00";
  appendRow(data(), "OutBox.DAT", anew);
  {
    CuttingProxy proxy(smtpPort(), 0, 0, "DELE", again.tap(), false);
    ASSERT_NE(send(proxy), 0) << library().why();
  }
  ASSERT_EQ(first.taken().size(), 1u);
  ASSERT_EQ(again.taken().size(), 1u);
  EXPECT_EQ(again.taken()[0].subject, row.at("Title"));
  EXPECT_NE(again.taken()[0].messageId, first.taken()[0].messageId);

  ASSERT_TRUE(waitForMessages(kPartner, 2));
  testsupport::Installed partner;
  EXPECT_EQ(receiveAt(partner), 2) << library().why();
}

// Without a place to keep the Message-IDs nothing goes (a mail sent with
// one that is not kept could not be known again); the table is made anew
// when it is missing.
TEST_F(Resend, NothingGoesWhileTheMessageIdsCannotBeKept) {
  arrange();
  const fs::path table = fs::path(data()) / "OutBoxSent.DAT";
  testsupport::writeFile(table, std::string(4096, 'x'));
  SmtpAcceptances seen;
  {
    CuttingProxy proxy(smtpPort(), 0, 0, "DELE", seen.tap(), false);
    EXPECT_EQ(send(proxy), 0);
  }
  EXPECT_NE(library().why().find("OutBoxSent.DAT"), std::string::npos) << library().why();
  EXPECT_TRUE(seen.taken().empty());
  for (auto& r : readRows(data(), "OutBox.DAT")) EXPECT_EQ(r["SendFlag"], "") << r["Title"];

  fs::remove(table);
  {
    CuttingProxy proxy(smtpPort(), 0, 0, "DELE", seen.tap(), false);
    EXPECT_NE(send(proxy), 0) << library().why();
  }
  EXPECT_EQ(seen.taken().size(), size_t(kMails));
  EXPECT_EQ(readRows(data(), "OutBoxSent.DAT").size(), size_t(kMails));
  ASSERT_TRUE(waitForMessages(kPartner, kMails));
}

}  // namespace
