/*
 * Holds the network pieces that sending and receiving share. These are parsing of host and server
 * texts, loopback tests that decide whether a password may go in plain text, and per-thread
 * tracking of time limits. Also here are the sorting of VMime exceptions into failure kinds, with
 * a reason written to lastError, and the setup of VMime sessions and services. HostNameScope sets
 * t_hostName, which Platform reads when VMime asks for a host name. Timeout and deadlinePassed
 * write t_limitHit, which timeLimitReason and classify read and clearTimeLimit resets.
 * installPlatform registers Platform before any session or scope is used.
 */
#include "Session.h"

#include <arpa/inet.h>

#include <charconv>
#include <chrono>
#include <mutex>

#include <vmime/platforms/posix/posixHandler.hpp>
#include <vmime/security/cert/certificateException.hpp>

#include "ChainVerifier.h"
#include "Socket.h"

namespace mailbox {

namespace {

// Empty when no HostNameScope is alive on this thread, so the POSIX default name is used.
thread_local std::string t_hostName;

// VMime asks its platform handler for the host name in EHLO; ours answers
// with the name the caller gave for this call.
class Platform : public vmime::platforms::posix::posixHandler {
 public:
  const vmime::string getHostName() const override {
    return t_hostName.empty() ? posixHandler::getHostName() : t_hostName;
  }
};

enum class Limit { None, Idle, Deadline };

// The first time limit that ended a wait of this thread's call.
struct LimitHit {
  Limit which = Limit::None;
  int idleSeconds = 0;
};
// Only the first limit is kept; each writer checks for Limit::None before storing.
thread_local LimitHit t_limitHit;

// A wait gives up when the server has sent nothing for the idle timeout
// (reset on every byte), or once the run's deadline passed (never reset): a
// server that trickles a byte now and then cannot keep a run going without
// end. (VMime's own factory is not exported from its library.)
class Timeout : public vmime::net::timeoutHandler {
 public:
  // The deadline is checked first, so when both limits have run out and none is noted yet,
  // Deadline is noted rather than Idle.
  bool isTimeOut() override {
    if (deadlinePassed()) return true;
    // Example: with idleSeconds 30 and 29 s since the last reset, the wait goes on; from 30 s on
    // it ends.
    if (std::chrono::steady_clock::now() - start_ < std::chrono::seconds(idleSeconds_)) return false;
    if (t_limitHit.which == Limit::None) t_limitHit = {Limit::Idle, idleSeconds_};
    return true;
  }
  void resetTimeOut() override { start_ = std::chrono::steady_clock::now(); }
  // Returning false gives up the wait instead of extending it.
  bool handleTimeOut() override { return false; }

 private:
  // Read from the options when each handler is made, so every handler the factory creates uses the
  // value in force at that moment.
  const int idleSeconds_ = options().idleSeconds;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class TimeoutFactory : public vmime::net::timeoutHandlerFactory {
 public:
  vmime::shared_ptr<vmime::net::timeoutHandler> create() override { return makeTimeoutHandler(); }
};

void installPlatform() {
  static std::once_flag once;
  // call_once keeps the handler from being installed twice when several threads start calls at
  // once.
  std::call_once(once, [] { vmime::platform::setHandler<Platform>(); });
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which is undefined.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Examples: "[::1]:25" gives host "::1" and port 25; "mail:587" gives "mail" and 587; "fe80::1",
// having two colons, is taken whole as a host without a port. "mail:", "[::1]:" and "[::1]x" give
// nothing.
std::optional<HostPort> parseHost(const std::string& text) {
  HostPort hp;
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    // "[]" gives an empty host, which the check below rejects.
    hp.host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return std::nullopt;
      portText = text.substr(close + 2);
      if (portText.empty()) return std::nullopt;
    }
  } else {
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) != std::string::npos) {
      hp.host = text;  // a bare IPv6 address
    } else {
      hp.host = text.substr(0, colon);
      if (colon != std::string::npos) {
        portText = text.substr(colon + 1);
        if (portText.empty()) return std::nullopt;
      }
    }
  }
  while (!hp.host.empty() && hp.host.back() == ' ') hp.host.pop_back();
  while (!hp.host.empty() && hp.host.front() == ' ') hp.host.erase(0, 1);
  if (hp.host.empty() || !validHostName(hp.host)) return std::nullopt;
  if (!portText.empty()) {
    int port = 0;
    // The whole port text must be digits in 1..65535: "25x", "0", "65536" and " 25" are all
    // rejected.
    auto [p, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (ec != std::errc() || p != portText.data() + portText.size() || port < 1 || port > 65535)
      return std::nullopt;
    hp.port = port;
  }
  return hp;
}

bool validHostName(const std::string& name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']')) return false;
  return true;
}

std::optional<Server> parseServer(const std::string& textIn, bool sending) {
  std::string text = textIn;
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '/')) text.pop_back();
  Server server;
  std::optional<bool> tls;  // set by a scheme
  if (size_t sep = text.find("://"); sep != std::string::npos) {
    const std::string scheme = lower(text.substr(0, sep));
    text = text.substr(sep + 3);
    struct Scheme {
      const char* name;
      Protocol protocol;
      bool tls;
    };
    static constexpr Scheme kSchemes[] = {{"pop3", Protocol::Pop3, false}, {"pop3s", Protocol::Pop3, true},
                                          {"imap", Protocol::Imap, false}, {"imaps", Protocol::Imap, true},
                                          {"smtp", Protocol::Smtp, false}, {"smtps", Protocol::Smtp, true}};
    const Scheme* found = nullptr;
    for (const auto& sc : kSchemes)
      if (scheme == sc.name) found = &sc;
    // Sending accepts only smtp schemes and receiving only the others.
    if (!found || (found->protocol == Protocol::Smtp) != sending) return std::nullopt;
    server.protocol = found->protocol;
    tls = found->tls;
  }
  auto at = parseHost(text);
  if (!at) return std::nullopt;
  server.at = *at;
  // Without a scheme the port decides. Receiving on 993 gives IMAP with TLS, and 995 gives POP3
  // with TLS. Sending on 465 gives TLS. With no port (0), the result is POP3 or SMTP without
  // implicit TLS.
  if (!tls) {
    const int port = server.at.port;
    if (sending) {
      server.protocol = Protocol::Smtp;
      tls = port == 465;
    } else {
      server.protocol = port == 143 || port == 993 ? Protocol::Imap : Protocol::Pop3;
      tls = port == 993 || port == 995;
    }
  }
  server.implicitTls = *tls;
  return server;
}

bool isLoopback(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

bool isLoopback(const in6_addr& address) {
  // In a v4-mapped address, byte 12 is the first octet of the IPv4 part.
  return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
}

bool isLoopback(const std::string& hostIn) {
  const std::string host = lower(hostIn);
  // The size test makes "x.localhost" match, but not ".localhost" alone.
  if (host == "localhost" || (host.size() > 10 && host.compare(host.size() - 10, 10, ".localhost") == 0))
    return true;
  in_addr v4{};
  // Names that are neither an address literal nor a localhost name count as not loopback.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return isLoopback(v4);
  in6_addr v6{};
  return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && isLoopback(v6);
}

PlainText plainTextRule(const Server& server) {
  PlainText rule;
  const bool here = isLoopback(server.at.host);
  rule.allowed = options().allowPlainText || here;
  // Example: "localhost" with AllowPlainText off and no implicit TLS gives allowed and
  // loopbackOnly. The same host over smtps gives only allowed, because TLS already protects the
  // password.
  rule.loopbackOnly = !options().allowPlainText && here && !server.implicitTls;
  return rule;
}

std::string& lastError() {
  // Thread-local, so calls running on different threads keep their own reasons.
  thread_local std::string text;
  return text;
}

std::string timeLimitReason() {
  switch (t_limitHit.which) {
    case Limit::None: return "";
    case Limit::Idle: return "the server sent nothing for " + std::to_string(t_limitHit.idleSeconds) + " s";
    case Limit::Deadline: return "the run's time limit passed";
  }
  return "";
}

void clearTimeLimit() { t_limitHit = {}; }

bool deadlinePassed() {
  // The deadline is wall-clock seconds since the epoch, unlike the steady idle timer; 0 or less
  // means there is no deadline.
  const long long deadline = options().deadline;
  if (deadline <= 0 ||
      std::chrono::system_clock::now() < std::chrono::system_clock::time_point(std::chrono::seconds(deadline)))
    return false;
  if (t_limitHit.which == Limit::None) t_limitHit = {Limit::Deadline, 0};
  return true;
}

std::string failureText(Failure kind, const std::string& hostText, const std::string& account,
                        const std::string& detail) {
  const std::string why = detail.empty() ? "" : " (" + detail + ")";
  switch (kind) {
    case Failure::Unreachable: return hostText + ": cannot reach the server" + why;
    case Failure::Login: return hostText + ": the server refused the login of " + account + why;
    case Failure::Broken: return hostText + ": the connection broke off" + why;
    case Failure::Certificate:
      return hostText + ": the server's certificate is not trusted" + why +
             "; the machine's certificate store decides which certificates are trusted";
    case Failure::NoTls:
      return hostText + ": the server offers no TLS, and the password is not sent in plain text to another "
                        "machine ([Setup] AllowPlainText=1 allows it)";
    case Failure::Timeout: {
      const std::string reason = timeLimitReason();
      return hostText + ": " + (reason.empty() ? "the server took too long" : reason);
    }
  }
  return hostText + why;
}

Failure classify(const std::exception& top, const std::string& hostText, const std::string& account) {
  // Used when nothing in the chain matches: Unreachable, with the outermost exception's text.
  Failure kind = Failure::Unreachable;
  std::string detail = top.what();
  bool decided = false;
  // VMime wraps the cause in the exception it throws: look down the chain.
  auto look = [&](const std::exception& e) {
    // The first match wins, checking from the outermost exception inward.
    if (decided) return;
    if (dynamic_cast<const vmime::security::cert::certificateException*>(&e)) {
      kind = Failure::Certificate;
      detail = e.what();
      decided = true;
    } else if (dynamic_cast<const vmime::exceptions::tls_exception*>(&e)) {
      kind = Failure::Certificate;
      detail = std::string("TLS failed: ") + e.what();
      decided = true;
    } else if (dynamic_cast<const vmime::exceptions::authentication_error*>(&e) ||
               dynamic_cast<const vmime::exceptions::authentication_exception*>(&e)) {
      kind = Failure::Login;
      decided = true;
    } else if (auto* cmd = dynamic_cast<const vmime::exceptions::command_error*>(&e)) {
      const std::string c = lower(cmd->command());
      // rfind(x, 0) == 0 tests for a prefix: a refused STLS or STARTTLS means the server would not
      // start TLS.
      if (c.rfind("stls", 0) == 0 || c.rfind("starttls", 0) == 0) {
        kind = Failure::NoTls;
        decided = true;
      } else if (c.rfind("user", 0) == 0 || c.rfind("pass", 0) == 0 || c.rfind("login", 0) == 0 ||
                 c.rfind("auth", 0) == 0 || c.find("login") != std::string::npos) {
        kind = Failure::Login;
        decided = true;
      }
    } else if (dynamic_cast<const NotThisMachine*>(&e)) {
      kind = Failure::NoTls;
      decided = true;
    } else if (dynamic_cast<const vmime::exceptions::connection_error*>(&e) ||
               dynamic_cast<const vmime::exceptions::operation_timed_out*>(&e)) {
      kind = Failure::Unreachable;
      detail = e.what();
      decided = true;
    }
  };
  look(top);
  // Follows VMime's other() chain until a cause has decided the kind.
  if (auto* v = dynamic_cast<const vmime::exception*>(&top))
    for (const vmime::exception* x = v->other(); x && !decided; x = x->other()) look(*x);
  // A limit that ran out is the cause, whatever VMime wrapped it in.
  if (!timeLimitReason().empty()) kind = Failure::Timeout;
  // Login and NoTls texts carry no detail, so the server's wording does not appear in them.
  lastError() = failureText(kind, hostText, account, kind == Failure::Login || kind == Failure::NoTls ? "" : detail);
  return kind;
}

std::shared_ptr<vmime::net::session> makeSession() {
  installPlatform();
  return vmime::net::session::create();
}

std::shared_ptr<vmime::net::timeoutHandler> makeTimeoutHandler() { return vmime::make_shared<Timeout>(); }

void prepareService(vmime::net::service& service, const PlainText& plain) {
  service.setTimeoutHandlerFactory(vmime::make_shared<TimeoutFactory>());
  // With loopbackOnly, the sockets connect only to loopback addresses, whatever the name resolves
  // to.
  service.setSocketFactory(noDelaySocketFactory(plain.loopbackOnly));
  service.setCertificateVerifier(makeChainVerifier());
}

HostNameScope::HostNameScope(std::string name) {
  installPlatform();
  // The platform is installed first, so that VMime's host-name question reaches Platform and this
  // value.
  t_hostName = std::move(name);
}

// Clearing it makes later calls on this thread fall back to the default name.
HostNameScope::~HostNameScope() { t_hostName.clear(); }

}  // namespace mailbox
