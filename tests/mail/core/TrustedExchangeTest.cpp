// Two installations that pinned each other's certificates exchange orders
// through the real loopback servers: A's mail goes signed and encrypted, B
// loads it and answers with a signed receipt, and A sees the mail confirmed
// with the MIC it stored. A receipt with another MIC shows as a mismatch, and
// B's Process killed at random moments queues exactly one receipt per mail.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "MailCoreSupport.h"
#include "mailbox/MailTestSupport.h"
#include "trust/OwnKey.h"
#include "trust/Pins.h"

using namespace mailcore;

namespace {

constexpr const char* kA = "lena";  // no other test reads these mailboxes
constexpr const char* kB = "mona";

std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The value of a "Name: value" line of a receipt's fields.
std::string field(const std::string& lines, const std::string& name) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(name + ":", 0) == 0) {
      std::string v = line.substr(name.size() + 1);
      return v.substr(v.find_first_not_of(' ') == std::string::npos ? v.size() : v.find_first_not_of(' '));
    }
  }
  return {};
}

class TrustedExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    const auto& servers = mailtest::servers();
    mailtest::emptyMailbox(kA);
    mailtest::emptyMailbox(kB);
    trust::ensureOwnKey(a.folder(), {"Company A", servers.address(kA)});
    trust::ensureOwnKey(b.folder(), {"Company B", servers.address(kB)});
    a.addClient("A01", "B01", servers.address(kB));
    b.addClient("B01", "A01", servers.address(kA));
    trust::pinCertificate(a.data(), "A01", trust::ownCertificate(b.folder()));
    trust::pinCertificate(b.data(), "B01", trust::ownCertificate(a.folder()));
    mail::addMailServer(a.dm(), {servers.pop3, kA, servers.passwords.at(kA), true});
    mail::addMailServer(b.dm(), {servers.pop3, kB, servers.passwords.at(kB), true});
  }
  void TearDown() override {
    mailtest::emptyMailbox(kA);
    mailtest::emptyMailbox(kB);
  }

  // A's quotation `no`, queued as the trade window's Send Mail queues it.
  void queueQuotation(const std::string& no) {
    const auto& servers = mailtest::servers();
    a.addDocument("CQuo", no, {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 2);
    appendRow(a.data(), "OutBox.DAT",
              {{"OutDate", "20261213"},
               {"OutTime", "10:00:00"},
               {"MailFrom", "Lena"},
               {"FmAddr", servers.address(kA)},
               {"MailTo", "Mona"},
               {"ToAddr", servers.address(kB)},
               {"Title", "Quotation " + no},
               {"Attach", a.pack("CQuo", no, "New")},
               {"Type", "Parcel"},
               {"Table", "CQuo"},
               {"CateName", "Quote"},
               {"I_No", no},
               {"I_Code", "A01"},
               {"U_Code", "B01"},
               {"Mail", "New"},
               {"Reply", "No"},
               {"UserCode", "0000"}});
  }

  mail::SendReport send(Site& site) {
    mail::MailSettings s = site.settings();
    s.smtpServer = mailtest::servers().smtp;
    s.hostName = "pc.example.test";
    return mail::sendMails(site.dm(), site.libs(), s);
  }

  // The receipts waiting in B's out-box, by the Message-ID they answer.
  std::multiset<std::string> receiptsQueued() {
    std::multiset<std::string> ids;
    for (const auto& rows : {b.rows("OutBox.DAT"), b.backupRows("OutBox.DAT")})
      for (const auto& r : rows)
        if (r.at("TYPE") == "Receipt") ids.insert(field(r.at("LINES"), "Original-Message-ID"));
    return ids;
  }

  Site a, b;
};

TEST_F(TrustedExchange, AnEncryptedOrderIsLoadedAndItsSignedReceiptConfirmsIt) {
  queueQuotation("700");
  ASSERT_EQ(send(a).outcome, mail::SendOutcome::Sent);

  // What the servers on the way saw: no document, no routing, no number.
  ASSERT_TRUE(mailtest::waitForMessages(kB, 1));
  const std::string onTheWire = fileText(mailtest::messageFiles(kB).at(0));
  EXPECT_NE(onTheWire.find("application/pkcs7-mime"), std::string::npos);
  for (const char* secret : {"Quotation 700", "X-Parcelink-I-No", "X-Parcelink-Table", ": CQuo"})
    EXPECT_EQ(onTheWire.find(secret), std::string::npos) << secret << " travels readable";

  EXPECT_EQ(mail::receiveMails(b.dm(), b.libs(), b.settings()).total, 1);
  EXPECT_EQ(mail::processMails(b.dm(), b.libs(), b.settings()).loaded, 1);
  auto orders = b.rows("COrd.DAT");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["U_NO"], "700");
  EXPECT_EQ(receiptsQueued().size(), 1u);

  ASSERT_EQ(send(b).outcome, mail::SendOutcome::Sent);
  ASSERT_TRUE(mailtest::waitForMessages(kA, 1));
  EXPECT_EQ(mail::receiveMails(a.dm(), a.libs(), a.settings()).total, 1);
  mail::processMails(a.dm(), a.libs(), a.settings());
  EXPECT_TRUE(a.rows("COrd.DAT").empty()) << "a receipt is never loaded as a document";
  EXPECT_TRUE(a.rows("OutBox.DAT").empty()) << "a receipt is never answered";

  auto receipts = a.rows("OutBoxReceipt.DAT");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["STATE"], "confirmed");
  EXPECT_EQ(receipts[0]["RECEIPTSIGNED"], "1");
  EXPECT_EQ(receipts[0]["SIGNED"], "1");
  EXPECT_EQ(receipts[0]["ENCRYPTED"], "1");
  EXPECT_FALSE(receipts[0]["STATEDATE"].empty());
}

TEST_F(TrustedExchange, AReceiptWithAnotherMicShowsAsAMismatch) {
  queueQuotation("701");
  ASSERT_EQ(send(a).outcome, mail::SendOutcome::Sent);
  ASSERT_TRUE(mailtest::waitForMessages(kB, 1));
  EXPECT_EQ(mail::receiveMails(b.dm(), b.libs(), b.settings()).total, 1);
  EXPECT_EQ(mail::processMails(b.dm(), b.libs(), b.settings()).loaded, 1);

  // B's receipt names a digest of other content than A sent.
  auto queued = b.rows("OutBox.DAT");
  ASSERT_EQ(queued.size(), 1u);
  const std::string lines = queued[0]["LINES"];
  const std::string mic = field(lines, "Received-Content-MIC");
  ASSERT_FALSE(mic.empty()) << lines;
  std::string other = lines;
  other.replace(other.find(mic), 4, mic[0] == 'A' ? "BBBB" : "AAAA");
  setText(b.data(), "OutBox.DAT", "Lines", other);

  ASSERT_EQ(send(b).outcome, mail::SendOutcome::Sent);
  ASSERT_TRUE(mailtest::waitForMessages(kA, 1));
  EXPECT_EQ(mail::receiveMails(a.dm(), a.libs(), a.settings()).total, 1);
  mail::processMails(a.dm(), a.libs(), a.settings());
  auto receipts = a.rows("OutBoxReceipt.DAT");
  ASSERT_EQ(receipts.size(), 1u);
  EXPECT_EQ(receipts[0]["STATE"], "mismatch");
}

int exitStatus(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TrustedExchange, ProcessKilledAtRandomMomentsQueuesOneReceiptPerMail) {
  constexpr int kMails = 6;
  for (int i = 0; i < kMails; ++i) queueQuotation(std::to_string(710 + i));
  ASSERT_EQ(send(a).outcome, mail::SendOutcome::Sent);
  ASSERT_TRUE(mailtest::waitForMessages(kB, kMails));
  EXPECT_EQ(mail::receiveMails(b.dm(), b.libs(), b.settings()).total, kMails);
  b.restart();  // the data module lets go of the tables the children write

  // A run of six mails takes a few hundred milliseconds here; the kills are
  // spread over that time.
  std::mt19937 random(20261213);
  std::uniform_int_distribution<int> moment(1, 400);
  for (int k = 0; k < 4; ++k) {
    pid_t child = startProcessRun(b);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    kill(child, SIGKILL);
    exitStatus(child);
  }
  EXPECT_EQ(exitStatus(startProcessRun(b)), 0);

  std::multiset<std::string> ids = receiptsQueued();
  EXPECT_EQ(ids.size(), size_t(kMails));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), size_t(kMails)) << "one receipt per mail";
  EXPECT_EQ(b.rows("COrd.DAT").size(), size_t(kMails));

  // And they all travel back and confirm their mails.
  ASSERT_EQ(send(b).outcome, mail::SendOutcome::Sent);
  ASSERT_TRUE(mailtest::waitForMessages(kA, kMails));
  EXPECT_EQ(mail::receiveMails(a.dm(), a.libs(), a.settings()).total, kMails);
  mail::processMails(a.dm(), a.libs(), a.settings());
  auto receipts = a.rows("OutBoxReceipt.DAT");
  ASSERT_EQ(receipts.size(), size_t(kMails));
  for (const auto& r : receipts) EXPECT_EQ(r.at("STATE"), "confirmed") << r.at("MESSAGEID");
}

}  // namespace
