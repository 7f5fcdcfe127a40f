#pragma once

#include <cstdint>
#include <string>

namespace mailbox {

// ReceiveMail without the C boundary; may throw.
std::int32_t receiveInBox(const std::string& dataFolder, const std::string& tableFile,
                          const std::string& attachFolder, const std::string& host, const std::string& account,
                          const std::string& password);

}  // namespace mailbox
