// "Process" killed at random moments, once, twice and three times in a row,
// then run to the end: every document and reply is taken in exactly once.
// Two runs started together, and a run beside a receive, never interleave.
//
// A few fixed seeds run by default. For many repetitions:
//   PARCELINK_KILL_REPETITIONS=200 tests/parcelink_tests --gtest_filter='*ProcessKill*'
// (the build target `long_tests` does that).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "ExchangeLoad.h"
#include "data/OperationLock.h"
#include "store/TableFile.h"
#include "support/Command.h"

using namespace mailcore;

namespace {

constexpr int kDocuments = 50, kReplies = 50;

int exitStatus(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// How long a whole run of the load takes here, measured once: kills are
// spread over that time.
std::chrono::milliseconds fullRunTime() {
  static const auto measured = [] {
    ExchangeLoad load(kDocuments, kReplies);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exitStatus(load.startProcess()), 0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }();
  return measured;
}

// Kills `kills` runs at random moments, then lets one run finish.
void killAndFinish(std::uint32_t seed, int kills) {
  ExchangeLoad load(kDocuments, kReplies);
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(1, std::max<long>(2, fullRunTime().count()));
  const std::string context = "seed " + std::to_string(seed) + ", " + std::to_string(kills) + " kills";
  for (int k = 0; k < kills; ++k) {
    pid_t child = load.startProcess();
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    kill(child, SIGKILL);
    exitStatus(child);
    load.expectNothingLostOrDoubled(context + ", after kill " + std::to_string(k + 1));
  }
  EXPECT_EQ(exitStatus(load.startProcess()), 0) << context;
  load.expectEachRowTakenInOnce(context);
}

int repetitions() {
  const char* env = std::getenv("PARCELINK_KILL_REPETITIONS");
  return env ? std::max(1, std::atoi(env)) : 0;
}

class ProcessKill : public ::testing::TestWithParam<int> {};

TEST_P(ProcessKill, EveryRowIsTakenInOnceAfterRandomKills) {
  const int kills = GetParam();
  if (int n = repetitions()) {
    for (int i = 0; i < n && !HasFailure(); ++i) killAndFinish(std::random_device{}(), kills);
    return;
  }
  for (std::uint32_t seed : {11u, 29u}) killAndFinish(seed * std::uint32_t(kills), kills);
}

INSTANTIATE_TEST_SUITE_P(Kills, ProcessKill, ::testing::Values(1, 2, 3),
                         [](const auto& p) { return std::to_string(p.param) + "_in_a_row"; });

// The documents of up to 50 rows in a row are loaded in one transaction,
// before each row is stamped in its own. Killed while that transaction is
// open or committing, a run leaves all of them or none, never some.
TEST(ProcessKill, RowsLoadedTogetherAreKeptAllOrNone) {
  constexpr int kGroup = 30;
  for (int delayMs : {0, 5, 20}) {
    const std::string context = "killed " + std::to_string(delayMs) + " ms into the group's load";
    ExchangeLoad load(kGroup, 0);
    const fs::path journal = store::resolveFile(load.b.data(), "COrd.DAT").string() + "-journal";
    pid_t child = load.startProcess();
    bool seen = false;
    // Only the engine's loads write the order tables: their journal is there
    // exactly while the group's transaction is.
    while (!seen && waitpid(child, nullptr, WNOHANG) == 0) seen = fs::exists(journal);
    if (!seen) {
      ADD_FAILURE() << context << ": the run ended before its load was seen";
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    kill(child, SIGKILL);
    exitStatus(child);
    load.expectNothingLostOrDoubled(context);
    const size_t loaded = load.b.rows("COrd.DAT").size();
    EXPECT_TRUE(loaded == 0 || loaded == size_t(kGroup)) << context << ": " << loaded << " documents kept";
    EXPECT_EQ(exitStatus(load.startProcess()), 0) << context;
    load.expectEachRowTakenInOnce(context);
  }
}

TEST(ProcessTogether, TwoRunsStartedTogetherTakeEachRowInOnce) {
  ExchangeLoad load(kDocuments, kReplies);
  pid_t first = load.startProcess(), second = load.startProcess();
  int one = exitStatus(first), two = exitStatus(second);
  // The second waits for the first; if that takes too long it says so and
  // ends with 1, having written nothing.
  EXPECT_TRUE((one == 0 && two == 0) || (one == 0 && two == 1) || (one == 1 && two == 0)) << one << " " << two;
  if (one != 0 || two != 0) EXPECT_EQ(exitStatus(load.startProcess()), 0);
  load.expectEachRowTakenInOnce("two runs together");
}

TEST(ProcessTogether, SecondOperationIsToldThatOneIsRunning) {
  ExchangeLoad load(2, 0);
  // Another operation holds the installation (a lock taken in this process).
  data::OperationLock held(load.b.data());
  auto r = testsupport::runCommand(load.b.folder() + "parcelink-cli --folder " + load.b.folder() + " process", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(data::kBusyMessage), std::string::npos) << r.out;
  EXPECT_EQ(load.b.rows("InBox.DAT").size(), 2u) << "nothing was touched";
  EXPECT_TRUE(load.b.rows("COrd.DAT").empty());
}

TEST(ProcessTogether, ReceiveBesideProcessWaitsItsTurn) {
  ExchangeLoad load(kDocuments, 0);
  // A server no one answers on: the receive fails at once once it runs, but
  // it must not run while Process holds the installation.
  appendRow(load.b.data(), "MailServer.DAT", {{"Host", "127.0.0.1:9"}, {"Account", "b"}, {"Use", "1"}});
  pid_t process = load.startProcess();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto r = testsupport::runCommand(load.b.folder() + "parcelink-cli --folder " + load.b.folder() + " receive-mails",
                                   true);
  int processed = exitStatus(process);
  EXPECT_EQ(processed, 0);
  // It ran after Process (and its server failed) or it said it was kept out.
  EXPECT_TRUE(r.out.find("127.0.0.1:9: cannot reach the server") != std::string::npos ||
              r.out.find(data::kBusyMessage) != std::string::npos)
      << r.out;
  load.expectEachRowTakenInOnce("process beside receive");
}

}  // namespace
