// What a received mail may hold before it is taken apart. A mail past any of
// these is not parsed at all: it is stored whole as "message.eml" with the
// reason on its in-box row, and deleted on the server like any stored mail,
// so that one hostile mail never blocks the mails behind it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mailbox {

// The parser descends once per nested multipart, on the stack: a sender
// nesting thousands of them would crash the receive, and the mail, still on
// the server, would crash every receive after it. Real mails nest 3 or 4 deep.
inline constexpr size_t kMaxNestingDepth = 32;

// Every part costs the parser objects in memory: a few kilobytes of boundary
// lines would otherwise make hundreds of megabytes of them.
inline constexpr size_t kMaxParts = 1000;

// Multipart sections of any kind, counted without trusting boundaries: the
// parser's depth can never exceed this, whatever it makes of a mail crafted to
// look shallow here. The boundary search also reads on to the end of the mail
// once per section, so sections times the mail's size is capped as well.
inline constexpr size_t kMaxMultipartSections = 100;
inline constexpr std::uint64_t kMaxBoundarySearchBytes = std::uint64_t(4) << 30;

// A header block is read into memory whole: a sender could make one of
// hundreds of megabytes. Real headers are a few kilobytes.
inline constexpr size_t kMaxHeaderBytes = 256 * 1024;

// The parser reads at most this much at once, so that bodies stay on disk; a
// possible header start that reaches no blank line within it is refused, as
// the parser would then see a header cut short.
inline constexpr size_t kParserWindowBytes = 4 * 1024 * 1024;

// The whole mail, as it came from the server: a 200 MB attachment (270 MB in
// base64) is taken; beyond this the mail is kept whole, not taken apart.
inline constexpr std::uint64_t kMaxMailBytes = std::uint64_t(512) << 20;

// Each attachment is a file and a line of the row: ten thousand of them
// would fill the folder and the row. A document mail carries a handful.
inline constexpr size_t kMaxAttachments = 100;

// The text body goes into the row's memo, in memory: a larger one is kept in
// the stored mail instead.
inline constexpr size_t kMaxBodyTextBytes = 4 * 1024 * 1024;

// A receipt's notification goes into the row's memo: six short fields.
inline constexpr size_t kMaxReceiptBytes = 16 * 1024;

}  // namespace mailbox
