// Mail accounts as providers offer them: IMAP beside POP3, the host forms,
// TLS with trusted and untrusted certificates, long accounts, and the same
// mail arriving through two accounts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "CuttingProxy.h"
#include "MailTestSupport.h"
#include "Session.h"

using namespace mailtest;

namespace {

// The test CA of the server script, trusted through SSL_CERT_FILE as a user
// would trust a company CA, without touching the machine's store.
class Accounts : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    if (servers().imap.empty()) GTEST_SKIP() << "the mail servers run without IMAP: restart them with scripts/mail-servers.sh";
    ASSERT_TRUE(library().receive && library().lastError) << dlerror();
    setenv("SSL_CERT_FILE", servers().get("CA_FILE").c_str(), 1);
    for (const char* u : {"erin", "frank"}) emptyMailbox(u);
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  std::string data() const { return inst.folder() + "Data/"; }
  std::string attachDir() const { return inst.folder() + "tmpin/"; }
  int32_t receive(const std::string& host, const std::string& user, const std::string& password) {
    return library().receive(data().c_str(), "InBox.Dat", attachDir().c_str(), host.c_str(), user.c_str(),
                             password.c_str());
  }
  int32_t receive(const std::string& host, const std::string& user) {
    return receive(host, user, servers().passwords.at(user));
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (auto& r : readRows(data(), "InBox.DAT")) out.push_back(r["Title"]);
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::Installed inst;
};

std::string mail(const std::string& subject, const std::string& messageId = "") {
  return "From: Partner <partner@example.test>\r\nTo: erin@example.test\r\n" +
         (messageId.empty() ? "" : "Message-ID: <" + messageId + ">\r\n") + "Subject: " + subject + "\r\n\r\nbody of " +
         subject + "\r\n";
}

}  // namespace

TEST(HostForms, SchemesPortsAndLoopback) {
  using mailbox::Protocol;
  struct Case {
    const char* text;
    bool sending;
    bool valid;
    Protocol protocol;
    bool tls;
    const char* host;
    int port;
  } cases[] = {
      {"pop.example.com", false, true, Protocol::Pop3, false, "pop.example.com", 0},
      {"pop.example.com:995", false, true, Protocol::Pop3, true, "pop.example.com", 995},
      {"outlook.office365.com:993", false, true, Protocol::Imap, true, "outlook.office365.com", 993},
      {"mail.example.com:143", false, true, Protocol::Imap, false, "mail.example.com", 143},
      {"imap://mail.example.com", false, true, Protocol::Imap, false, "mail.example.com", 0},
      {"IMAPS://mail.example.com:1993/", false, true, Protocol::Imap, true, "mail.example.com", 1993},
      {"pop3s://[::1]:2995", false, true, Protocol::Pop3, true, "::1", 2995},
      {"pop3://mail.example.com:993", false, true, Protocol::Pop3, false, "mail.example.com", 993},
      {"smtp.example.com", true, true, Protocol::Smtp, false, "smtp.example.com", 0},
      {"smtp.example.com:465", true, true, Protocol::Smtp, true, "smtp.example.com", 465},
      {"smtps://smtp.example.com", true, true, Protocol::Smtp, true, "smtp.example.com", 0},
      {"smtp://smtp.example.com:587", true, true, Protocol::Smtp, false, "smtp.example.com", 587},
      {"smtp://smtp.example.com", false, false},  // a sending scheme on a receiving row
      {"imap://mail.example.com", true, false},
      {"ftp://mail.example.com", false, false},
      {"imap://", false, false},
      {"imap://mail.example.com:0", false, false},
      {"imap://mail example.com", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.sending ? " (sending)" : " (receiving)"));
    auto s = mailbox::parseServer(c.text, c.sending);
    ASSERT_EQ(s.has_value(), c.valid);
    if (!s) continue;
    EXPECT_EQ(s->protocol, c.protocol);
    EXPECT_EQ(s->implicitTls, c.tls);
    EXPECT_EQ(s->at.host, c.host);
    EXPECT_EQ(s->at.port, c.port);
  }
  for (const char* local : {"localhost", "LocalHost", "mail.localhost", "127.0.0.1", "127.1.2.3", "::1", "::ffff:127.0.0.1"})
    EXPECT_TRUE(mailbox::isLoopback(local)) << local;
  for (const char* remote : {"example.com", "10.0.0.1", "128.0.0.1", "::2", "localhost.example.com", "mylocalhost"})
    EXPECT_FALSE(mailbox::isLoopback(remote)) << remote;
}

TEST_F(Accounts, ImapStoresLikePop3AndEmptiesTheInbox) {
  deliverRaw("erin", mail("over imap", "imap-1@example.test"));
  deliverRaw("erin", mail("second over imap", "imap-2@example.test"));
  EXPECT_EQ(receive("imap://" + servers().imap, "erin"), 2) << library().why();
  EXPECT_EQ(library().why(), "");
  EXPECT_EQ(titles(), (std::vector<std::string>{"over imap", "second over imap"}));
  auto rows = readRows(data(), "InBox.DAT");
  EXPECT_EQ(rows[0]["FmAddr"], "partner@example.test");
  EXPECT_EQ(rows[0]["MailFrom"], "Partner");
  for (auto& f : messageFiles("erin")) ADD_FAILURE() << f;  // flagged and expunged
  EXPECT_EQ(receive("imap://" + servers().imap, "erin"), 0);
}

// The same partner mail sent to two of the company's accounts, one read over
// IMAP and one over POP3: stored once, gone from both servers. Without a
// Message-ID there is nothing to know it by, so it is stored twice.
TEST_F(Accounts, SameMailThroughTwoAccountsIsStoredOnce) {
  for (const char* u : {"erin", "frank"}) {
    deliverRaw(u, mail("order 17", "order-17@partner.example"));
    deliverRaw(u, mail("no id"));
  }
  EXPECT_EQ(receive("imap://" + servers().imap, "erin"), 2) << library().why();
  EXPECT_EQ(receive(servers().pop3, "frank"), 1) << library().why();  // only the mail without an id counts
  EXPECT_EQ(titles(), (std::vector<std::string>{"no id", "no id", "order 17"}));
  EXPECT_TRUE(messageFiles("erin").empty());
  EXPECT_TRUE(messageFiles("frank").empty());

  // Once it left the in-box (moved to the backup, here simply gone), a late
  // copy is still known.
  {
    store::Table in;
    in.setDatabaseFolder(data());
    in.setTableName("InBox.DAT");
    in.open();
    while (!in.isEmpty()) {
      in.first();
      in.remove();
    }
  }
  deliverRaw("frank", mail("order 17", "order-17@partner.example"));
  EXPECT_EQ(receive("pop3://" + servers().pop3, "frank"), 0) << library().why();
  EXPECT_TRUE(readRows(data(), "InBox.DAT").empty());
  EXPECT_TRUE(messageFiles("frank").empty());
}

// A fetch cut off while the server marks mails deleted, and one cut in the
// middle of a mail: the next fetch stores the rest, none twice, and the
// mailbox ends empty.
TEST_F(Accounts, ImapConnectionCutMidFetchLosesNothingAndDoublesNothing) {
  const int imapPort = std::stoi(servers().imap.substr(servers().imap.rfind(':') + 1));
  struct Case {
    const char* what;
    int cutAtStore;
    size_t cutAfterBytes;
  } cases[] = {
      {"cut at the third deletion", 3, 0},
      {"cut in the middle of the third mail", 0, 2 * 3000 + 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::Installed fresh;
    std::string dataDir = fresh.folder() + "Data/", attach = fresh.folder() + "tmpin/";
    emptyMailbox("erin");
    for (int i = 1; i <= 5; ++i)
      deliverRaw("erin", "From: s@example.test\r\nMessage-ID: <cut-" + std::to_string(i) + "-" + c.what +
                             "@example.test>\r\nSubject: mail " + std::to_string(i) + "\r\n\r\n" +
                             std::string(2900, char('a' + i)) + "\r\n");
    auto fetch = [&](int cutAt, size_t cutBytes) {
      CuttingProxy proxy(imapPort, cutAt, cutBytes, "\\Deleted");
      return library().receive(dataDir.c_str(), "InBox.Dat", attach.c_str(), ("imap://" + proxy.address()).c_str(),
                               "erin", servers().passwords.at("erin").c_str());
    };
    const int32_t first = fetch(c.cutAtStore, c.cutAfterBytes);
    EXPECT_EQ(messageFiles("erin").size(), 5u);  // nothing expunged
    const int32_t second = fetch(0, 0);
    EXPECT_EQ(std::max(first, 0) + second, 5) << first << " then " << second;
    std::multiset<std::string> got;
    for (auto& r : readRows(dataDir, "InBox.DAT")) got.insert(r["Title"]);
    EXPECT_EQ(got, (std::multiset<std::string>{"mail 1", "mail 2", "mail 3", "mail 4", "mail 5"}));
    EXPECT_TRUE(messageFiles("erin").empty());
  }
}

// Each failure says which it is and names the host; nothing is written.
TEST_F(Accounts, FailuresSayWhyAndWriteNothing) {
  deliverRaw("erin", mail("kept on the server", "kept@example.test"));
  const std::string imaps = "imaps://" + servers().get("UNTRUSTED_IMAPS");
  struct Case {
    std::string host, password;
    int32_t result;
    std::vector<std::string> says;
  } cases[] = {
      {"imap://" + servers().imap, "wrong password", -3, {"imap://" + servers().imap, "refused the login of erin"}},
      {servers().pop3, "wrong password", -3, {"refused the login of erin"}},
      {"imap://127.0.0.1:1", "", -2, {"imap://127.0.0.1:1: cannot reach the server"}},
      {imaps, "", -5, {imaps, "certificate is not trusted", "the machine's certificate store decides"}},
      {"imap://" + servers().get("UNTRUSTED_IMAP_STARTTLS"), "", -5, {"certificate is not trusted"}},
      {"pop3s://" + servers().get("UNTRUSTED_POP3S"), "", -5, {"certificate is not trusted"}},
      {"smtp://" + servers().imap, "", -1, {"not a host for receiving"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const std::string password = c.password.empty() ? servers().passwords.at("erin") : c.password;
    EXPECT_EQ(receive(c.host, "erin", password), c.result);
    const std::string why = library().why();
    for (const auto& part : c.says) EXPECT_NE(why.find(part), std::string::npos) << why;
    EXPECT_EQ(why.find(password), std::string::npos) << "the reason shows the password";
  }
  EXPECT_TRUE(readRows(data(), "InBox.DAT").empty());
  EXPECT_TRUE(allFiles(attachDir()).empty());
  EXPECT_EQ(messageFiles("erin").size(), 1u);
}

// An untrusted certificate ends the connection before the password is sent:
// the server never sees a login.
TEST_F(Accounts, UntrustedCertificateIsRefusedBeforeAnyLogin) {
  const fs::path log = servers().get("DOVECOT_LOG");
  const auto before = fs::file_size(log);
  EXPECT_EQ(receive("imaps://" + servers().get("UNTRUSTED_IMAPS"), "erin"), -5);
  EXPECT_EQ(receive("imap://" + servers().get("UNTRUSTED_IMAP_STARTTLS"), "erin"), -5);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the log is written by another process
  std::ifstream in(log);
  in.seekg(std::streamoff(before));
  std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(added.find("user=<erin>"), std::string::npos) << added;
  EXPECT_NE(added.find("no auth attempts"), std::string::npos) << added;

  // The test CA is trusted only because SSL_CERT_FILE says so: the machine's
  // own store does not know it.
  unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(receive("imaps://" + servers().get("IMAPS"), "erin"), -5) << library().why();
}

// STARTTLS and implicit TLS, over IMAP and POP3, by scheme and by port alone.
TEST_F(Accounts, TrustedTlsBothWays) {
  const std::vector<std::string> hosts = {"imap://" + servers().get("IMAP_STARTTLS"),
                                          "imaps://" + servers().get("IMAPS"), servers().get("POP3_STARTTLS"),
                                          "pop3s://" + servers().get("POP3S")};
  int n = 0;
  for (const auto& host : hosts) {
    SCOPED_TRACE(host);
    deliverRaw("erin", mail("tls " + std::to_string(++n), "tls-" + std::to_string(n) + "@example.test"));
    EXPECT_EQ(receive(host, "erin"), 1) << library().why();
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"tls 1", "tls 2", "tls 3", "tls 4"}));
}

// A provider's long account name: the whole 60 characters log in.
TEST_F(Accounts, SixtyCharacterAccount) {
  const std::string user = servers().get("LONG_USER");
  std::string key = user;
  for (char& ch : key)
    if (ch == '-') ch = '_';
  const std::string account = user + "@big-company.example";
  ASSERT_EQ(account.size(), 60u);
  emptyMailbox(user);
  deliverRaw(user, mail("for purchasing", "long-1@example.test"));
  EXPECT_EQ(receive("imap://" + servers().imap, account, servers().passwords.at(key)), 1) << library().why();
  EXPECT_EQ(titles(), (std::vector<std::string>{"for purchasing"}));
}
