// Small text helpers: line ends, charsets, valid UTF-8.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vmime {
class charset;
class text;
class word;
}

namespace mailbox {

// Any of CR, LF, CRLF becomes CRLF (the line end of a mail's text).
std::string toCrlf(const std::string& text);
// Any of CR, LF, CRLF becomes LF (the line end of a memo here).
std::string toLf(const std::string& text);
// Any of CR, LF, CRLF becomes `eol`.
std::string withLineEnds(const std::string& text, const std::string& eol);
// The line end a text uses throughout: "CR", "LF" or "CRLF"; "" when it has
// none or mixes them.
std::string lineEndName(const std::string& text);
// The characters of a line end name ("CR" gives "\r"); "" for any other name.
std::string lineEndOf(const std::string& name);
// Line breaks and tabs become blanks: for values that go into one header line.
std::string oneLine(const std::string& text);
std::string trim(const std::string& text);
// Parts of a list separated by line breaks, ',' or ';', trimmed, empty ones dropped.
std::vector<std::string> splitList(const std::string& text, bool commas);

// Bytes in `from` as UTF-8. Text that cannot be converted keeps what can be
// read; bytes that are no valid UTF-8 become U+FFFD.
std::string toUtf8(const std::string& bytes, const vmime::charset& from);
std::string validUtf8(const std::string& text);
// Header text (encoded words decoded) as UTF-8, each word from its charset.
std::string toUtf8(const vmime::text& text);
std::string toUtf8(const vmime::word& word);
// A charset name as MIME defines one (RFC 2978: letters, digits and
// !#$%&'+-^_`{}~, at most 40). Only such a name reaches the converter.
bool plainCharsetName(const std::string& name);

// A header value that a reader gets back exactly as written: the whole text
// as one UTF-8 word, so that VMime encodes it whole (word by word it drops
// the blank after an encoded word), and in encoded words even when it is
// ASCII but would not survive as plain text (blanks at either end, runs of
// blanks, "=?"). Plain text stays plain, for ordinary mail programs.
std::shared_ptr<vmime::text> exactText(const std::string& value);
// The same as a display name; VMime writes names in encoded words anyway.
std::shared_ptr<vmime::text> exactName(const std::string& value);

}  // namespace mailbox
