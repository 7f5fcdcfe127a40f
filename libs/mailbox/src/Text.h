// Small text helpers: line ends, charsets, valid UTF-8.
#pragma once

#include <string>
#include <vector>

namespace vmime {
class charset;
}

namespace mailbox {

// Any of CR, LF, CRLF becomes CRLF (the line end of a mail's text).
std::string toCrlf(const std::string& text);
// Any of CR, LF, CRLF becomes LF (the line end of a memo here).
std::string toLf(const std::string& text);
// Line breaks and tabs become blanks: for values that go into one header line.
std::string oneLine(const std::string& text);
std::string trim(const std::string& text);
// Parts of a list separated by line breaks, ',' or ';', trimmed, empty ones dropped.
std::vector<std::string> splitList(const std::string& text, bool commas);

// Bytes in `from` as UTF-8. Text that cannot be converted keeps what can be
// read; bytes that are no valid UTF-8 become U+FFFD.
std::string toUtf8(const std::string& bytes, const vmime::charset& from);
std::string validUtf8(const std::string& text);

}  // namespace mailbox
