// A receipt row of the out-box (Type "Receipt") goes out as a disposition
// notification: multipart/report; report-type=disposition-notification, a
// line for people, then message/disposition-notification with the row's
// Lines. Only the fields a receipt needs may be in Lines, each once.
#pragma once

#include <stdexcept>
#include <string>

#include <vmime/vmime.hpp>

namespace mailbox {

inline constexpr const char* kReceiptType = "Receipt";

// Lines that cannot go out as a receipt; the message says why.
class ReceiptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Makes `msg`'s body the report of `lines`; throws ReceiptError.
void makeReceiptReport(vmime::message& msg, const std::string& lines);

}  // namespace mailbox
