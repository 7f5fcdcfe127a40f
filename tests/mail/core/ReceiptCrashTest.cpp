// "Process" killed at each of its crash points while it owes receipts, then
// run again: every mail that asked gets exactly one receipt, queued with the
// commit that finished its row, whether it loaded or was refused.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <map>
#include <memory>

#include <random>
#include <thread>

#include "ExchangeLoad.h"
#include "SignedMailSupport.h"
#include "support/CrashSteps.h"

using namespace mailcore;

namespace {

constexpr const char* kClient = "ann@example.test";

// Which mail each receipt answers, by its Original-Message-ID.
std::map<std::string, int> receiptsById(const Site& b) {
  std::map<std::string, int> byId;
  for (auto& r : receipts(b)) {
    const std::string& lines = r["LINES"];
    const size_t at = lines.find("Original-Message-ID: <");
    const size_t end = lines.find('>', at);
    if (at == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "a receipt names no mail: " << lines;
      continue;
    }
    ++byId[lines.substr(at + 22, end - at - 22)];
  }
  return byId;
}

TEST(ReceiptCrash, EachMailGetsExactlyOneReceipt) {
  Site a;
  testsupport::TempDir dir;
  const trust::Certificate partner = partnerCertificate(dir, "partner", kClient);
  std::vector<std::string> files;
  for (const char* no : {"701", "702", "703"}) {
    a.addDocument("CQuo", no, {{"I_CODE", "A01"}, {"U_CODE", "B01"}}, 1);
    files.push_back(a.pack("CQuo", no, "New"));
  }
  // Three signed by the pin, and one in the partner's name without a
  // signature, which is refused and still owes its receipt.
  const std::vector<std::string> ids = {"doc-701@a", "doc-702@a", "doc-703@a", "forged@a"};
  std::unique_ptr<Site> b;
  auto arrange = [&] {
    b = std::make_unique<Site>();
    b->addClient("B01", "A01", kClient);
    pin(*b, "B01", partner);
    for (size_t i = 0; i < ids.size(); ++i) {
      Found found;
      found.messageId = ids[i];
      found.receiptTo = kClient;
      if (i < 3) {
        found.isSigned = true;
        found.signer = partner;
      }
      addMail(*b,
              receivedRow(*b, files[i % 3],
                          {{"Type", "Parcel"}, {"Table", "CQuo"}, {"Mail", "New"}, {"U_No", "70" + std::to_string(i + 1)},
                           {"I_Code", "B01"}, {"U_Code", "A01"}, {"Title", ids[i]}}),
              found);
    }
  };
  auto operation = [&] { mail::processMails(b->dm(), b->libs(), b->settings()); };
  auto check = [&](int) {
    // A receipt is there exactly when its row is finished.
    auto byId = receiptsById(*b);
    for (const auto& rows : {b->rows("InBox.DAT"), b->backupRows("InBox.DAT")})
      for (const auto& r : rows)
        EXPECT_EQ(byId[r.at("TITLE")], r.at("MAILNOTE").empty() ? 0 : 1) << r.at("TITLE");
  };
  auto finish = [&] {
    b->restart();
    mail::processMails(b->dm(), b->libs(), b->settings());
    auto byId = receiptsById(*b);
    for (const auto& id : ids) EXPECT_EQ(byId[id], 1) << id;
    EXPECT_EQ(b->rows("COrd.DAT").size(), 3u);
    EXPECT_EQ(b->backupRows("InBox.DAT").size(), ids.size());
  };
  testsupport::killAtEveryStep(arrange, operation, check, finish);
}

int exitStatus(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// `parcelink-cli process` killed at random moments over documents and
// replies that all asked for a receipt: after each kill a receipt is there
// exactly for the finished rows, and in the end one for every row.
TEST(ReceiptCrash, RandomKillsLeaveOneReceiptPerRow) {
  testsupport::TempDir dir;
  const trust::Certificate partner = partnerCertificate(dir, "partner", kClient);
  auto receiptsMatchFinishedRows = [](const ExchangeLoad& load, const std::string& context) {
    auto byId = receiptsById(load.b);
    // Rows still in the in-box keep their ids; moved rows were finished.
    int finished = int(load.b.backupRows("InBox.DAT").size());
    for (const auto& r : load.b.rows("InBox.DAT")) finished += !r.at("MAILNOTE").empty();
    int total = 0;
    for (const auto& [id, n] : byId) {
      EXPECT_EQ(n, 1) << context << ": receipts for " << id;
      total += n;
    }
    EXPECT_EQ(total, finished) << context << ": one receipt per finished row";
  };
  for (std::uint32_t seed : {7u, 19u}) {
    ExchangeLoad load(20, 10);
    pin(load.b, "B01", partner);
    signInBox(load.b, partner);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> moment(1, 1500);
    for (int k = 0; k < 3; ++k) {
      pid_t child = load.startProcess();
      std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
      kill(child, SIGKILL);
      exitStatus(child);
      receiptsMatchFinishedRows(load, "seed " + std::to_string(seed) + ", kill " + std::to_string(k + 1));
    }
    EXPECT_EQ(exitStatus(load.startProcess()), 0);
    load.expectNothingLostOrDoubled("seed " + std::to_string(seed));
    EXPECT_TRUE(load.b.rows("InBox.DAT").empty());
    size_t loaded = 0;
    for (const auto& d : load.b.rows("COrd.DAT")) loaded += d.at("U_NO").rfind("70", 0) == 0;
    EXPECT_EQ(loaded, 20u) << "each document loaded once";
    auto byId = receiptsById(load.b);
    EXPECT_EQ(byId.size(), 30u);
    for (const auto& [id, n] : byId) EXPECT_EQ(n, 1) << id;
  }
}

}  // namespace
