// Sending cut short: a dropped connection and a killed process. A row is
// marked sent only when the server took its mail, and a kill leaves at most
// one accepted mail unmarked (it goes again with the next send).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "CuttingProxy.h"
#include "MailTestSupport.h"

using namespace mailtest;

namespace {

constexpr const char* kTo = "carol";

class SendFault : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_MAIL_SERVERS();
    ASSERT_TRUE(library().send) << dlerror();
    emptyMailbox(kTo);
  }
  void TearDown() override { emptyMailbox(kTo); }
  // Each trial on a new installation and an empty mailbox.
  void freshStart() {
    a = std::make_unique<testsupport::Installed>();
    emptyMailbox(kTo);
  }
  std::string data() const { return a->folder() + "Data/"; }

  // Rows titled "mail 0".."mail n-1", each with an attachment of its own.
  void addRows(int n, size_t attachBytes) {
    store::Table t;
    t.setDatabaseFolder(data());
    t.setTableName("OutBox.DAT");
    t.open();
    for (int i = 0; i < n; ++i) {
      const fs::path file = fs::path(a->folder()) / "tmpout" / ("PLK" + std::to_string(i) + ".dss");
      testsupport::writeFile(file, std::string(attachBytes, char('a' + i % 26)));
      t.append();
      t.setString("MailFrom", "Ann Lee, Sales, Bob Trading, B001");
      t.setString("FmAddr", servers().address("ann"));
      t.setString("ToAddr", servers().address(kTo));
      t.setString("Title", title(i));
      t.setString("Lines", "see the attachment\r");
      t.setString("Attach", file.string());
      t.setString("UserCode", "U7");
      t.post();
    }
  }
  static std::string title(int i) { return "mail " + std::to_string(i); }

  // Titles of the rows marked sent; every mark carries its stamp.
  std::set<std::string> markedTitles() {
    std::set<std::string> titles;
    for (auto& r : readRows(data(), "OutBox.DAT")) {
      EXPECT_EQ(r["SendFlag"].empty(), r["MailNote"].empty()) << r["Title"];
      if (!r["SendFlag"].empty()) titles.insert(r["Title"]);
    }
    return titles;
  }

  // Subjects of the delivered mails and how often each came, once at least
  // `atLeast` arrived and the server has delivered all it took (nothing new
  // for three seconds: it delivers in batches, about a second apart). The
  // mailbox must not be emptied while a delivery is under way.
  std::map<std::string, int> deliveredTitles(size_t atLeast) {
    EXPECT_TRUE(waitForMessages(kTo, atLeast));
    size_t seen = SIZE_MAX;
    for (int quiet = 0; quiet < 30;) {
      const size_t now = messageFiles(kTo).size();
      quiet = now == seen ? quiet + 1 : 0;
      seen = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::map<std::string, int> count;
    for (const auto& f : messageFiles(kTo)) {
      std::ifstream in(f);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("Subject: ", 0) == 0) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          ++count[line.substr(9)];
          break;
        }
    }
    return count;
  }

  std::unique_ptr<testsupport::Installed> a;
};

}  // namespace

// The server drops the connection at a command of the n-th mail: the mails
// before it are marked, that one and the rest wait, and the call fails.
TEST_F(SendFault, DroppedConnectionMarksOnlyTheMailsTheServerTook) {
  struct Case {
    const char* where;
    std::string word;  // the connection is cut when the client sends this
    int nth;
  } cases[] = {
      {"at the envelope of the fourth", "MAIL FROM", 4},
      {"in the data of the fourth", "Subject: " + title(3), 1},
  };
  const int port = std::stoi(servers().smtp.substr(servers().smtp.rfind(':') + 1));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    freshStart();
    addRows(6, 40 * 1024);
    {
      CuttingProxy proxy(port, c.nth, 0, c.word);
      EXPECT_EQ(library().send(data().c_str(), "OutBox.Dat", proxy.address().c_str(), "localhost"), 0);
    }
    EXPECT_NE(library().why().find("connection broke off"), std::string::npos) << library().why();
    EXPECT_FALSE(fs::exists(data() + "OutBox.DAT-journal"));  // the marks' journal goes with them
    EXPECT_EQ(markedTitles(), (std::set<std::string>{title(0), title(1), title(2)}));
    const auto delivered = deliveredTitles(3);
    EXPECT_EQ(delivered, (std::map<std::string, int>{{title(0), 1}, {title(1), 1}, {title(2), 1}}));
  }
}

// Killed at random moments, then sent again: no row is ever marked whose mail
// did not arrive, at most one arrived mail is unmarked at the kill, and only
// that one arrives twice in the end.
TEST_F(SendFault, KilledSendLeavesAtMostOneArrivedMailUnmarked) {
  constexpr int kMails = 30;
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    freshStart();
    addRows(kMails, 20 * 1024);
    // Killed once the k-th mail has arrived: the server is still taking the
    // ones after it.
    std::mt19937 random(seed);
    const size_t k = size_t(std::uniform_int_distribution<int>(1, kMails - 10)(random));

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      library().send(data().c_str(), "OutBox.Dat", servers().smtp.c_str(), "localhost");
      _exit(0);
    }
    int status = 0;
    for (int i = 0; i < 10000 && messageFiles(kTo).size() < k; ++i) {
      if (waitpid(child, &status, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);

    const auto marked = markedTitles();
    auto delivered = deliveredTitles(marked.size());
    std::set<std::string> unmarked;
    for (const auto& [t, n] : delivered) {
      EXPECT_EQ(n, 1) << t;
      if (!marked.count(t)) unmarked.insert(t);
    }
    for (const auto& t : marked) EXPECT_EQ(delivered.count(t), 1u) << t << " is marked but never arrived";
    EXPECT_LE(unmarked.size(), 1u);

    EXPECT_NE(library().send(data().c_str(), "OutBox.Dat", servers().smtp.c_str(), "localhost"), 0)
        << library().why();
    delivered = deliveredTitles(kMails + unmarked.size());
    ASSERT_EQ(delivered.size(), size_t(kMails));
    for (const auto& [t, n] : delivered) EXPECT_EQ(n, unmarked.count(t) ? 2 : 1) << t;
    EXPECT_EQ(markedTitles().size(), size_t(kMails));
  }
}
