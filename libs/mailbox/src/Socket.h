// The TCP connections VMime makes for SMTP and POP3.
#pragma once

#include <memory>

#include <vmime/net/socket.hpp>

namespace mailbox {

// Sockets like VMime's own plain ones, but with Nagle's algorithm off: with
// it on, the short end-of-data line after each mail waits for the server's
// delayed ACK, about 40 ms a mail on Linux.
std::shared_ptr<vmime::net::socketFactory> noDelaySocketFactory();

}  // namespace mailbox
