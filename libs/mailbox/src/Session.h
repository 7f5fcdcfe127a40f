// What sending and receiving share: host:port parsing, a VMime session with
// our defaults, and the name the SMTP client introduces itself with.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <vmime/vmime.hpp>

namespace mailbox {

struct HostPort {
  std::string host;
  int port = 0;  // 0: the protocol's default
};

// "name", "name:port", "[v6]" or "[v6]:port". Empty text, a bad port, or
// characters that do not belong in a host name give nothing.
std::optional<HostPort> parseHost(const std::string& text);

// A host name fit for EHLO and Message-IDs: letters, digits and ".-_:[]".
bool validHostName(const std::string& name);

// A session for one call. Certificate verification uses the system's CA list.
std::shared_ptr<vmime::net::session> makeSession();

// Sets the timeout handler, the certificate verifier and the sockets every
// service needs.
void prepareService(vmime::net::service& service);

// Gives up a wait after the server has been silent for 30 seconds.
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
