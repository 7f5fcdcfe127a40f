#pragma once

#include <cstdint>
#include <string>

namespace mailbox {

// SendMail without the C boundary; may throw.
std::int32_t sendOutBox(const std::string& dataFolder, const std::string& tableFile, const std::string& smtpServer,
                        const std::string& hostName);

}  // namespace mailbox
