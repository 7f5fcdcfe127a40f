// Servers that hold a run up: one that stops answering ends the call after
// the idle timeout, one that trickles a byte now and then ends it at the
// run's deadline; both say which, naming the host.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "MailTestSupport.h"
#include "ScriptedPeer.h"

using namespace mailtest;

namespace {

class TimeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library().receive && library().send && library().setOption) << dlerror();
    if (!peerCanRun()) GTEST_SKIP() << "python3 with its ssl module is missing";
  }
  // The options hold for the process: back to the defaults for the other tests.
  void TearDown() override {
    library().setOption("IdleTimeout", "30");
    library().setOption("Deadline", "");
  }
};

}  // namespace

TEST_F(TimeLimit, StalledAndTricklingServersEndTheCall) {
  struct Case {
    const char* behave;
    const char* idle;
    int deadlineIn;  // seconds from now; 0: no deadline
    const char* says;
  } cases[] = {
      {"stall", "2", 0, "the server sent nothing for 2 s"},
      {"trickle", "3", 3, "the run's time limit passed"},
      {"answer", "30", -1, "the run's time limit passed"},  // the run's time was up before the call
  };
  for (const char* proto : {"pop3", "imap", "smtp"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(proto) + " " + c.behave);
      ScriptedPeer peer({.proto = proto, .behave = c.behave});
      ASSERT_NE(peer.port(), 0) << "the peer did not start";
      ASSERT_EQ(library().setOption("IdleTimeout", c.idle), 1) << library().why();
      const std::string deadline = c.deadlineIn ? std::to_string(std::time(nullptr) + c.deadlineIn) : "";
      ASSERT_EQ(library().setOption("Deadline", deadline.c_str()), 1) << library().why();
      const std::string host = std::string(proto) + "://127.0.0.1:" + std::to_string(peer.port());
      const auto start = std::chrono::steady_clock::now();
      const bool sending = std::string(proto) == "smtp";
      const Outcome out = sending ? sendThrough(host) : fetchFrom(host);
      // Generous: without the limits the peer holds the call for 40 s or more.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
      EXPECT_EQ(out.result, sending ? 0 : -7);
      EXPECT_EQ(out.why, host + ": " + c.says);
      if (c.deadlineIn < 0) {
        EXPECT_EQ(peer.received(), "") << "a call past its deadline reached the server";
      }
    }
  }
}

// Bad values are refused with a reason and change nothing.
TEST_F(TimeLimit, OptionValuesAreChecked) {
  struct Case {
    const char* name;
    const char* value;
    bool taken;
  } cases[] = {
      {"IdleTimeout", "5", true},       {"IdleTimeout", "0", false},    {"IdleTimeout", "-3", false},
      {"IdleTimeout", "2x", false},     {"IdleTimeout", "86401", false}, {"Deadline", "", true},
      {"Deadline", "0", true},          {"Deadline", "1900000000", true}, {"Deadline", "soon", false},
      {"Deadline", "-1", false},        {"RunTimeLimit", "600", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    EXPECT_EQ(library().setOption(c.name, c.value), c.taken ? 1 : 0);
    EXPECT_EQ(library().why().empty(), c.taken) << library().why();
    if (!c.taken) {
      EXPECT_NE(library().why().find(c.name), std::string::npos) << library().why();
    }
  }
}
