// A relay that breaks a mail connection at a chosen point, for the tests of
// fetches that are cut off.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

// A loopback relay in front of a POP3 or IMAP server that cuts both sides
// when the client sends its `cutAtDele`-th command holding `word` (DELE; for
// IMAP "\\Deleted"), or once `cutAfterBytes` bytes came from the server; 0
// means never. Serves until the cut, then stops. It
// listens on a fixed port so that the fetch after the cut reaches the "same
// server" (the ledger knows messages by host and account). A `tap` sees every
// chunk before it is passed on (fromServer says which way) and cuts by
// returning false. With `fixedPort` false it listens on any free port, for
// tests that need no "same server" and must not meet another run's relay.
class CuttingProxy {
 public:
  using Tap = std::function<bool(bool fromServer, const std::string& chunk)>;
  CuttingProxy(int serverPort, int cutAtDele, size_t cutAfterBytes, std::string word = "DELE", Tap tap = {},
               bool fixedPort = true)
      : serverPort_(serverPort),
        cutAtDele_(cutAtDele),
        cutAfterBytes_(cutAfterBytes),
        word_(std::move(word)),
        tap_(std::move(tap)) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(fixedPort ? uint16_t(serverPort + 1) : uint16_t(0));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listen_, 1);
    thread_ = std::thread([this] { run(); });
  }
  ~CuttingProxy() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Accepts every connection (an IMAP client opens one for the store and one
  // for the folder) until the cut or the end; a cut ends them all at once.
  void run() {
    std::vector<std::thread> relays;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // bounded
    while (!stop_ && !cut_ && std::chrono::steady_clock::now() < until) {
      pollfd pl{listen_, POLLIN, 0};
      if (poll(&pl, 1, 100) <= 0) continue;
      int client = accept(listen_, nullptr, nullptr);
      if (client < 0) continue;
      relays.emplace_back([this, client, until] { relay(client, until); });
    }
    for (auto& t : relays) t.join();
  }

  void relay(int client, std::chrono::steady_clock::time_point until) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(serverPort_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(client);
      close(server);
      return;
    }
    size_t fromServer = 0;
    char buf[65536];
    while (!stop_ && !cut_ && std::chrono::steady_clock::now() < until) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
      if (poll(p, 2, 100) < 0) break;
      if (p[0].revents) {
        ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) break;
        std::string chunk(buf, size_t(n));
        if ((cutAtDele_ && chunk.find(word_) != std::string::npos && ++deles_ >= cutAtDele_) ||
            (tap_ && !tap_(false, chunk))) {
          cut_ = true;
          break;
        }
        if (write(server, buf, size_t(n)) != n) break;
      }
      if (p[1].revents) {
        ssize_t n = read(server, buf, sizeof buf);
        if (n <= 0) break;
        fromServer += size_t(n);
        if ((cutAfterBytes_ && fromServer >= cutAfterBytes_) || (tap_ && !tap_(true, std::string(buf, size_t(n))))) {
          cut_ = true;
          break;
        }
        if (write(client, buf, size_t(n)) != n) break;
      }
    }
    // Cut: the server sees a dropped client, never a QUIT, so no DELE counts.
    close(client);
    close(server);
  }

  int serverPort_, cutAtDele_;
  size_t cutAfterBytes_;
  std::string word_;
  Tap tap_;
  int listen_ = -1, port_ = 0;
  std::atomic<bool> stop_{false}, cut_{false};
  std::atomic<int> deles_{0};
  std::thread thread_;
};

}  // namespace mailtest
