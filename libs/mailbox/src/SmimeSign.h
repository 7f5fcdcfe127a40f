// S/MIME for what we send: a MIME entity signed (multipart/signed, detached,
// SHA-256, our certificate inside), then, for a partner whose certificate is
// pinned, encrypted to it (application/pkcs7-mime enveloped-data, AES-256).
// The entities come with their own MIME-Version and Content-* header lines;
// the mail's outer header goes in front of them. Line ends are CRLF.
#pragma once

#include <string>

#include "Options.h"
#include "trust/Certificate.h"

namespace mailbox {

// A signature or encryption that OpenSSL refused; the message says why.
class SmimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// multipart/signed around `content` (a whole MIME entity, CRLF), which
// stays byte for byte as it is: what the receiver digests.
std::string signEntity(const std::string& content, const OwnKey& signer);

// application/pkcs7-mime; smime-type=enveloped-data holding `entity`, which
// only the holder of `recipient`'s key can read.
std::string encryptEntity(const std::string& entity, const trust::Certificate& recipient);

// What a receipt echoes back: base64 of SHA-256 over `content`, then
// ", sha-256".
std::string micOf(const std::string& content);

}  // namespace mailbox
