// The TCP connections VMime makes for SMTP, POP3 and IMAP.
#pragma once

#include <memory>
#include <string>

#include <vmime/exception.hpp>
#include <vmime/net/socket.hpp>

namespace mailbox {

// Sockets like VMime's own plain ones, but with Nagle's algorithm off: with
// it on, the short end-of-data line after each mail waits for the server's
// delayed ACK, about 40 ms a mail on Linux. Every wait (connect, read, write)
// asks the timeout handler, also while bytes keep coming. With
// `loopbackOnly` they connect to nothing but this machine's loopback
// addresses of what the name resolves to, and throw NotThisMachine when it
// has none.
std::shared_ptr<vmime::net::socketFactory> noDelaySocketFactory(bool loopbackOnly);

// The name led to another machine where only this one was allowed.
class NotThisMachine : public vmime::exceptions::connection_error {
 public:
  explicit NotThisMachine(const std::string& host)
      : connection_error(host + " resolves to no loopback address of this machine") {}
  vmime::exception* clone() const override { return new NotThisMachine(*this); }
};

}  // namespace mailbox
