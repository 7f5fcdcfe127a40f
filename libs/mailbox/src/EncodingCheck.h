// Damage in a part's transfer encoding, found as the encoded bytes stream
// by: the decoder skips what it cannot read (broken base64) or turns it into
// other bytes ("=ZZ" in quoted-printable), and the file it writes would not
// say so.
#pragma once

#include <string>

#include <vmime/utility/outputStream.hpp>

namespace mailbox {

class EncodingCheck : public vmime::utility::outputStream {
 public:
  // `encoding` as VMime names it ("base64", "quoted-printable"); any other
  // is not checked.
  explicit EncodingCheck(const std::string& encoding);
  void flush() override {}
  // The in-box note for what was written ("Damaged base64"), or "".
  std::string damage() const;

 protected:
  void writeImpl(const vmime::byte_t* data, size_t count) override;

 private:
  void base64(unsigned char c);
  void quotedPrintable(unsigned char c);

  enum class Kind { None, Base64, QuotedPrintable } kind_;
  bool damaged_ = false;
  // base64
  unsigned long long symbols_ = 0;
  int padding_ = 0;
  // quoted-printable: after "=", the characters seen of what follows it
  int escape_ = 0;  // 0 none, 1 "=", 2 "=X", 3 "=" then blanks, 4 "=" then CR
};

}  // namespace mailbox
