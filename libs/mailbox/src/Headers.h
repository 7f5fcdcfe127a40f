// The routing fields of a mail row travel in X-Parcelink-* headers, written
// from the sender's side: its I_No goes out as X-Parcelink-I-No and arrives in
// the receiver's U_No (the pairs are exchanged on arrival).
#pragma once

#include <array>

namespace mailbox {

struct RoutingHeader {
  const char* header;    // header name
  const char* field;     // field of the sender's out-box row
  const char* received;  // field of the receiver's in-box row
};

inline constexpr const char* kVersionHeader = "X-Parcelink-Version";
inline constexpr const char* kVersion = "1";
// The line end the row's Lines used throughout ("CR", "LF" or "CRLF"): the
// body travels with CRLF, as MIME wants it, and gets its own back on arrival.
inline constexpr const char* kLineEndHeader = "X-Parcelink-Line-End";

inline constexpr std::array<RoutingHeader, 11> kRoutingHeaders = {{
    {"X-Parcelink-Type", "Type", "Type"},
    {"X-Parcelink-Table", "Table", "Table"},
    {"X-Parcelink-CateName", "CateName", "CateName"},
    {"X-Parcelink-Mail", "Mail", "Mail"},
    {"X-Parcelink-Reply", "Reply", "Reply"},
    {"X-Parcelink-I-No", "I_No", "U_No"},
    {"X-Parcelink-U-No", "U_No", "I_No"},
    {"X-Parcelink-I-Code", "I_Code", "U_Code"},
    {"X-Parcelink-U-Code", "U_Code", "I_Code"},
    {"X-Parcelink-I-Pass", "I_Pass", "U_Pass"},
    {"X-Parcelink-U-Pass", "U_Pass", "I_Pass"},
}};

}  // namespace mailbox
