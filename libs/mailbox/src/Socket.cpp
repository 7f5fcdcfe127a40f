#include "Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <vmime/exception.hpp>

#include "Session.h"

namespace mailbox {

namespace {

using Clock = std::chrono::steady_clock;

// VMime's TLS layer passes on only VMime exceptions thrown by the socket.
[[noreturn]] void fail(int err) {
  if (err == ENOTCONN) throw vmime::exceptions::socket_not_connected_exception(std::strerror(err));
  throw vmime::exceptions::socket_exception(std::strerror(err));
}

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

bool loopbackAddress(const sockaddr* a) {
  if (a->sa_family == AF_INET) return isLoopback(reinterpret_cast<const sockaddr_in*>(a)->sin_addr);
  return a->sa_family == AF_INET6 && isLoopback(reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr);
}

class NoDelaySocket : public vmime::net::socket {
 public:
  NoDelaySocket(std::shared_ptr<vmime::net::timeoutHandler> timeout, bool loopbackOnly)
      : timeout_(std::move(timeout)), loopbackOnly_(loopbackOnly) {}
  ~NoDelaySocket() override { closeDescriptor(); }

  void connect(const vmime::string& address, const vmime::port_t port) override {
    closeDescriptor();
    address_ = address;
    if (deadlinePassed()) throw vmime::exceptions::operation_timed_out();  // before any name lookup
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); rc != 0)
      throw vmime::exceptions::connection_error("cannot resolve " + address + ": " + ::gai_strerror(rc));
    restartTimeout();
    int err = ECONNREFUSED;
    bool dialed = false;
    for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
      if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
      // Plain text was allowed because the name says "this machine"; an
      // attacker who answers for the name (DNS, a hosts entry) would get the
      // password in clear on a machine of theirs.
      if (loopbackOnly_ && !loopbackAddress(a->ai_addr)) continue;
      dialed = true;
      int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) {
        err = errno;
        continue;
      }
      int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      int e = 0;
      if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) e = errno == EINPROGRESS ? awaitConnected(fd) : errno;
      if (e == 0) {
        fd_ = fd;
      } else {
        err = e;
        ::close(fd);
      }
    }
    ::freeaddrinfo(found);
    if (!dialed) throw NotThisMachine(address);
    if (fd_ < 0)
      throw vmime::exceptions::connection_error("cannot connect to " + address,
                                                vmime::exceptions::socket_exception(std::strerror(err)));
  }

  bool isConnected() const override {
    if (fd_ < 0) return false;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK) != 0;  // 0: the server closed it
  }

  void disconnect() override {
    if (fd_ < 0) return;
    ::shutdown(fd_, SHUT_RDWR);
    closeDescriptor();
  }

  bool waitForRead(const int msecs) override { return waitFor(POLLIN, msecs); }
  bool waitForWrite(const int msecs) override { return waitFor(POLLOUT, msecs); }

  void receive(vmime::string& buffer) override {
    const size_t n = receiveRaw(buffer_, sizeof buffer_);
    buffer.assign(reinterpret_cast<const char*>(buffer_), n);
  }

  // Waits a little for data; 0 with STATUS_WOULDBLOCK when none came yet.
  size_t receiveRaw(vmime::byte_t* buffer, const size_t count) override {
    status_ &= ~STATUS_WOULDBLOCK;
    if (!waitForRead(50)) {
      status_ |= STATUS_WOULDBLOCK;
      return 0;
    }
    const ssize_t n = ::recv(fd_, buffer, count, 0);
    if (n > 0) {
      restartTimeout();
      return size_t(n);
    }
    if (n == 0) fail(ENOTCONN);
    if (!wouldBlock(errno)) fail(errno);
    checkTimeout();
    status_ |= STATUS_WOULDBLOCK;
    return 0;
  }

  void send(const vmime::string& buffer) override {
    sendRaw(reinterpret_cast<const vmime::byte_t*>(buffer.data()), buffer.size());
  }
  void send(const char* str) override { sendRaw(reinterpret_cast<const vmime::byte_t*>(str), std::strlen(str)); }

  // Bounded by the timeout handler while the server takes nothing; a server
  // that takes a large mail slowly but steadily is not idle.
  void sendRaw(const vmime::byte_t* buffer, const size_t count) override {
    if (fd_ < 0) fail(ENOTCONN);
    status_ &= ~STATUS_WOULDBLOCK;
    size_t left = count;
    while (left > 0) {
      const ssize_t n = ::send(fd_, buffer, left, MSG_NOSIGNAL);
      if (n > 0) {
        buffer += n;
        left -= size_t(n);
        restartTimeout();
        continue;
      }
      if (n < 0 && !wouldBlock(errno)) fail(errno);
      waitForWrite(50);
    }
  }

  size_t sendRawNonBlocking(const vmime::byte_t* buffer, const size_t count) override {
    if (fd_ < 0) fail(ENOTCONN);
    status_ &= ~STATUS_WOULDBLOCK;
    const ssize_t n = ::send(fd_, buffer, count, MSG_NOSIGNAL);
    if (n > 0) {
      restartTimeout();
      return size_t(n);
    }
    if (n < 0 && !wouldBlock(errno)) fail(errno);
    checkTimeout();
    status_ |= STATUS_WOULDBLOCK;
    return 0;
  }

  size_t getBlockSize() const override { return 16384; }
  unsigned int getStatus() const override { return status_; }

  // The name certificates are checked against: as VMime's own socket does, a
  // numeric address is looked up for its name.
  const vmime::string getPeerName() const override {
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* numeric = nullptr;
    if (::getaddrinfo(address_.c_str(), nullptr, &hints, &numeric) != 0) return address_;
    ::freeaddrinfo(numeric);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return address_;
    char host[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&peer), len, host, sizeof host, nullptr, 0, NI_NAMEREQD) == 0)
      return host;
    return address_;
  }

  const vmime::string getPeerAddress() const override {
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) != 0) fail(fd_ < 0 ? ENOTCONN : errno);
    char text[INET6_ADDRSTRLEN] = {};
    const void* where = peer.ss_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&peer)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&peer)->sin_addr);
    if (!::inet_ntop(peer.ss_family, where, text, sizeof text)) fail(errno);
    return text;
  }

  std::shared_ptr<vmime::net::timeoutHandler> getTimeoutHandler() override { return timeout_; }
  void setTracer(std::shared_ptr<vmime::net::tracer> tracer) override { tracer_ = std::move(tracer); }
  std::shared_ptr<vmime::net::tracer> getTracer() override { return tracer_; }

 private:
  void closeDescriptor() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void restartTimeout() {
    if (timeout_) timeout_->resetTimeOut();
  }

  // Throws when the server has been silent longer than the handler allows.
  void checkTimeout() {
    if (!timeout_ || !timeout_->isTimeOut()) return;
    if (!timeout_->handleTimeOut()) giveUp();
    timeout_->resetTimeOut();
  }

  // A late answer to the command that timed out would be read as the answer
  // to the next one (a mail taken for sent that was not): the connection
  // ends with the wait.
  [[noreturn]] void giveUp() {
    disconnect();
    throw vmime::exceptions::operation_timed_out();
  }

  // True as soon as the socket is ready (or has failed: the next call says
  // how), false after `msecs`. A server whose bytes are always ready is
  // still held to the deadline.
  bool waitFor(short events, int msecs) {
    if (fd_ < 0) fail(ENOTCONN);
    if (deadlinePassed()) giveUp();
    const auto until = Clock::now() + std::chrono::milliseconds(std::max(msecs, 0));
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p{fd_, events, 0};
      // Woken at least every second to ask the timeout handler.
      const int ret = ::poll(&p, 1, int(std::clamp<long long>(left, 0, 1000)));
      if (ret > 0) return true;
      if (ret < 0 && errno != EINTR) fail(errno);
      checkTimeout();
      if (Clock::now() >= until) return false;
    }
  }

  // A connect in progress: 0 once connected, else the error.
  int awaitConnected(int fd) {
    while (true) {
      pollfd p{fd, POLLOUT, 0};
      const int ret = ::poll(&p, 1, 1000);
      if (ret > 0) {
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        return error;
      }
      if (ret < 0 && errno != EINTR) return errno;
      if (timeout_ && timeout_->isTimeOut()) {
        if (!timeout_->handleTimeOut()) return ETIMEDOUT;
        timeout_->resetTimeOut();
      }
    }
  }

  std::shared_ptr<vmime::net::timeoutHandler> timeout_;
  std::shared_ptr<vmime::net::tracer> tracer_;
  const bool loopbackOnly_;
  vmime::string address_;
  int fd_ = -1;
  unsigned int status_ = 0;
  vmime::byte_t buffer_[65536];
};

class NoDelaySocketFactory : public vmime::net::socketFactory {
 public:
  explicit NoDelaySocketFactory(bool loopbackOnly) : loopbackOnly_(loopbackOnly) {}
  // Without a handler of the caller's, the usual one bounds every wait.
  std::shared_ptr<vmime::net::socket> create() override { return create(makeTimeoutHandler()); }
  std::shared_ptr<vmime::net::socket> create(std::shared_ptr<vmime::net::timeoutHandler> th) override {
    return std::make_shared<NoDelaySocket>(th ? th : makeTimeoutHandler(), loopbackOnly_);
  }

 private:
  const bool loopbackOnly_;
};

}  // namespace

std::shared_ptr<vmime::net::socketFactory> noDelaySocketFactory(bool loopbackOnly) {
  static const auto anywhere = std::make_shared<NoDelaySocketFactory>(false);
  static const auto loopback = std::make_shared<NoDelaySocketFactory>(true);
  return loopbackOnly ? loopback : anywhere;
}

}  // namespace mailbox
