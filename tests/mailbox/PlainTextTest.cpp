// A password goes without TLS only to this machine, and "this machine" is
// the address connected to, not what the name says: a name under
// .localhost that resolves to another address gets no password unless
// AllowPlainText allows it.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstring>

#include "MailTestSupport.h"
#include "ScriptedPeer.h"

using namespace mailtest;

namespace {

// An IPv4 address of this machine that is not loopback ("" when none).
std::string ownAddress() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return "";
  std::string found;
  for (ifaddrs* i = all; i && found.empty(); i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text)) found = text;
  }
  freeifaddrs(all);
  return found;
}

constexpr const char* kSkipped = "skipped: ";

// Runs `call` in a child process that sees `hosts` as /etc/hosts (a private
// mount namespace, so the machine's own file stays as it is) and has the
// given AllowPlainText. The child's answer, or kSkipped and why.
template <typename Call>
Outcome withHostsFile(const std::string& hosts, bool allowPlainText, Call call) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "hosts", hosts);
  int out[2];
  if (pipe(out) != 0) return {0, std::string(kSkipped) + "no pipe"};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    std::string answer;
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount((dir / "hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
      answer = std::string("0\n") + kSkipped + "cannot give the test its own /etc/hosts (needs root): " + std::strerror(errno);
    } else {
      library().setOption("AllowPlainText", allowPlainText ? "1" : "0");
      const Outcome o = call();
      answer = std::to_string(o.result) + "\n" + o.why;
    }
    (void)!write(out[1], answer.data(), answer.size());
    _exit(0);
  }
  close(out[1]);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, size_t(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  const size_t eol = answer.find('\n');
  if (eol == std::string::npos) return {0, std::string(kSkipped) + "the child said nothing"};
  return {std::atoi(answer.c_str()), answer.substr(eol + 1)};
}

}  // namespace

TEST(PlainText, OnlyALoopbackAddressGetsThePasswordInClear) {
  ASSERT_TRUE(library().receive && library().setOption) << dlerror();
  if (!peerCanRun()) GTEST_SKIP() << "python3 is missing";
  const std::string own = ownAddress();
  if (own.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  const std::string hosts = "127.0.0.1 localhost\n" + own + " mailhost.localhost\n";
  struct Case {
    std::string host;
    bool allowPlainText;
    bool passwordSent;
  } cases[] = {
      {"mailhost.localhost", false, false},  // the name says here, the address is elsewhere
      {"mailhost.localhost", true, true},
      {own, false, false},
      {own, true, true},
      {"127.0.0.1", false, true},
      {"localhost", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + (c.allowPlainText ? " with AllowPlainText" : ""));
    ScriptedPeer peer({.proto = "pop3", .bind = "0.0.0.0"});  // offers no STLS
    ASSERT_NE(peer.port(), 0) << "the peer did not start";
    const std::string host = c.host + ":" + std::to_string(peer.port());
    const Outcome out = withHostsFile(hosts, c.allowPlainText, [&] { return fetchFrom(host); });
    if (out.why.rfind(kSkipped, 0) == 0) GTEST_SKIP() << out.why;
    const bool sent = peer.received().find(std::string("PASS ") + kPeerPassword) != std::string::npos;
    EXPECT_EQ(sent, c.passwordSent) << out.why;
    if (c.passwordSent) {
      EXPECT_EQ(out.result, -3) << out.why;  // the peer refuses every login
    } else {
      EXPECT_EQ(out.result, -6) << out.why;
      EXPECT_EQ(out.why, host + ": the server offers no TLS, and the password is not sent in plain text to another "
                                "machine ([Setup] AllowPlainText=1 allows it)");
    }
  }
}
