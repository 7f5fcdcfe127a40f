#include "EncodingCheck.h"

#include <vmime/utility/stringUtils.hpp>

namespace mailbox {

namespace {

bool isBase64Symbol(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isLineSpace(unsigned char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; }

}  // namespace

EncodingCheck::EncodingCheck(const std::string& encoding) {
  const std::string name = vmime::utility::stringUtils::toLower(encoding);
  kind_ = name == "base64" ? Kind::Base64 : name == "quoted-printable" ? Kind::QuotedPrintable : Kind::None;
}

void EncodingCheck::writeImpl(const vmime::byte_t* data, size_t count) {
  for (size_t i = 0; i < count && !damaged_; ++i) {
    if (kind_ == Kind::Base64) base64(data[i]);
    if (kind_ == Kind::QuotedPrintable) quotedPrintable(data[i]);
  }
}

void EncodingCheck::base64(unsigned char c) {
  if (isLineSpace(c)) return;
  if (c == '=') {
    if (++padding_ > 2) damaged_ = true;
  } else if (!isBase64Symbol(c) || padding_ > 0) {
    damaged_ = true;  // outside the alphabet, or data after the padding
  } else {
    ++symbols_;
  }
}

void EncodingCheck::quotedPrintable(unsigned char c) {
  switch (escape_) {
    case 0:
      if (c == '=') escape_ = 1;
      return;
    case 1:  // "=" then two hex digits, or blanks and a line end (a soft break)
      if (isHex(c)) escape_ = 2;
      else if (c == ' ' || c == '\t') escape_ = 3;
      else if (c == '\r') escape_ = 4;
      else if (c == '\n') escape_ = 0;
      else damaged_ = true;
      return;
    case 2:
      if (isHex(c)) escape_ = 0;
      else damaged_ = true;
      return;
    case 3:
      if (c == '\r') escape_ = 4;
      else if (c == '\n') escape_ = 0;
      else if (c != ' ' && c != '\t') damaged_ = true;
      return;
    default:
      if (c == '\n') escape_ = 0;
      else damaged_ = true;
  }
}

std::string EncodingCheck::damage() const {
  switch (kind_) {
    case Kind::Base64:
      // Whole groups of four, of which at most two are padding.
      if (damaged_ || (symbols_ + padding_) % 4 != 0) return "Damaged base64";
      return {};
    case Kind::QuotedPrintable:
      // A "=" at the very end is a soft break; "=X" is cut short.
      if (damaged_ || escape_ == 2 || escape_ == 4) return "Damaged quoted-printable";
      return {};
    default:
      return {};
  }
}

}  // namespace mailbox
