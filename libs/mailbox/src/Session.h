// What sending and receiving share: host:port parsing, a VMime session with
// our defaults, and the name the SMTP client introduces itself with.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include <vmime/vmime.hpp>

#include "Options.h"

namespace mailbox {

struct HostPort {
  std::string host;
  int port = 0;  // 0: the protocol's default
};

// "name", "name:port", "[v6]" or "[v6]:port". Empty text, a bad port, or
// characters that do not belong in a host name give nothing.
std::optional<HostPort> parseHost(const std::string& text);

enum class Protocol { Pop3, Imap, Smtp };

// A mail server as a MailServer.DAT row names it.
struct Server {
  Protocol protocol = Protocol::Pop3;
  bool implicitTls = false;  // TLS from the first byte (pop3s, imaps, smtps)
  HostPort at;
};

// The host forms: "host", "host:port", or with a scheme "pop3://", "pop3s://",
// "imap://", "imaps://" (receiving) or "smtp://", "smtps://" (sending), in any
// letter case, with an optional "/" at the end. Without a scheme a receiving
// server is POP3, IMAP on ports 143 and 993; implicit TLS on 993, 995 and 465.
// A scheme of the other direction, or any other, gives nothing.
std::optional<Server> parseServer(const std::string& text, bool sending);

// Whether `host` is this machine by its address or name: localhost (and
// names under .localhost), 127.0.0.0/8, ::1. Only there may a password
// travel without TLS unless AllowPlainText allows it; a name is only a hint,
// the address connected to decides (PlainText::loopbackOnly).
bool isLoopback(const std::string& host);

// 127.0.0.0/8; ::1 and ::ffff:127.0.0.0/104.
bool isLoopback(const in_addr& address);
bool isLoopback(const in6_addr& address);

// A host name fit for EHLO and Message-IDs: letters, digits and ".-_:[]".
bool validHostName(const std::string& name);

// A session for one call.
std::shared_ptr<vmime::net::session> makeSession();

// Whether a password may go without TLS to `server`, and whether that holds
// only because the server is this machine: then the connection is made to
// loopback addresses only, so that no name (or DNS answer) can carry it to
// another machine.
struct PlainText {
  bool allowed = false;
  bool loopbackOnly = false;
};
PlainText plainTextRule(const Server& server);

// Which time limit ended a network wait of this thread's call; the reason
// text after the host ("" when none did). clearTimeLimit() at each call's start.
std::string timeLimitReason();
void clearTimeLimit();

// Whether the deadline (Options::deadline) has passed; if so, it is noted
// as what ended the call.
bool deadlinePassed();

// Why the last call on this thread failed ("" after success); what
// MailLastError returns.
std::string& lastError();

// The kinds of failure a call reports, each with its own result code.
enum class Failure {
  Unreachable = -2,   // no connection (refused, no such host, timeout)
  Login = -3,         // the server refused the account or password
  Broken = -4,        // the connection broke off during the work
  Certificate = -5,   // TLS: the server's certificate is not trusted
  NoTls = -6,         // the server offers no TLS and plain text is not allowed
  Timeout = -7,       // the server was silent too long, or the run's time limit passed
};

// Sorts an exception from connecting or logging in into a failure kind, and
// writes the reason (naming `hostText`) to lastError().
Failure classify(const std::exception& e, const std::string& hostText, const std::string& account);

// The reason text for a failure kind, naming the host as the row wrote it.
std::string failureText(Failure kind, const std::string& hostText, const std::string& account,
                        const std::string& detail);

// Sets the timeout handler, the certificate verifier (the whole chain, by
// OpenSSL, against the machine's trusted roots) and the sockets, which keep
// to `plain`, that every service needs.
void prepareService(vmime::net::service& service, const PlainText& plain);

// Gives up a wait after the server has been silent for the idle timeout, or
// once the deadline passed.
std::shared_ptr<vmime::net::timeoutHandler> makeTimeoutHandler();

// While alive, VMime's platform host name (used in EHLO and in generated
// Message-IDs) is `name` on this thread.
class HostNameScope {
 public:
  explicit HostNameScope(std::string name);
  ~HostNameScope();
  HostNameScope(const HostNameScope&) = delete;
  HostNameScope& operator=(const HostNameScope&) = delete;
};

}  // namespace mailbox
