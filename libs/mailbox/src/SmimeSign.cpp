/*
 * Signs and encrypts outgoing MIME entities with OpenSSL's CMS, and digests content for receipts.
 * Each operation wraps its input string in a read-only memory BIO, builds a CMS structure, writes
 * it out as S/MIME into a memory BIO, and turns any LF that OpenSSL wrote into CRLF. Every OpenSSL
 * failure becomes a SmimeError carrying OpenSSL's reason, and the unique_ptr deleters free the
 * handles on every path.
 */
#include "SmimeSign.h"

#include <openssl/cms.h>
#include <openssl/evp.h>

#include <memory>

#include "Text.h"
#include "trust/OpenSslHandles.h"

namespace mailbox {

namespace {

struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;

struct X509StackFree {
  void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }  // the certificates are not ours
};

// The BIO reads the string's bytes in place, so `bytes` must outlive it. The int cast holds
// because both callers reject sizes above INT32_MAX first.
trust::BioPtr readBio(const std::string& bytes) {
  trust::BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
  if (!bio) throw SmimeError("out of memory");
  return bio;
}

[[noreturn]] void fail(const std::string& what) { throw SmimeError(what + ": " + trust::openSslReason()); }

// OpenSSL ends its base64 lines with LF alone; a mail wants CRLF throughout.
std::string written(BIO* out) { return toCrlf(trust::bioText(out)); }

}  // namespace

std::string signEntity(const std::string& content, const OwnKey& signer) {
  if (content.size() > size_t(INT32_MAX)) throw SmimeError("the mail is too large to sign");
  // Binary: the bytes are already canonical (CRLF) and must be digested as they are.
  const int flags = CMS_DETACHED | CMS_BINARY | CMS_STREAM;
  auto in = readBio(content);
  // CMS_PARTIAL leaves the structure open so the SHA-256 signer can be added next. With
  // CMS_STREAM, the digest and signature are made only when SMIME_write_CMS reads `in`.
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, in.get(), flags | CMS_PARTIAL));
  if (!cms) fail("cannot sign");
  if (!CMS_add1_signer(cms.get(), signer.file.certificate.x509(), signer.key.get(), EVP_sha256(), flags))
    fail("cannot sign with SHA-256");
  trust::BioPtr out(BIO_new(BIO_s_mem()));
  // Passing `in` here streams the content into the multipart/signed body and finishes the
  // signature in the same pass.
  if (!out || !SMIME_write_CMS(out.get(), cms.get(), in.get(), flags | SMIME_CRLFEOL)) fail("cannot write the signature");
  return written(out.get());
}

std::string encryptEntity(const std::string& entity, const trust::Certificate& recipient) {
  if (entity.size() > size_t(INT32_MAX)) throw SmimeError("the mail is too large to encrypt");
  std::unique_ptr<STACK_OF(X509), X509StackFree> to(sk_X509_new_null());
  if (!to || !sk_X509_push(to.get(), recipient.x509())) throw SmimeError("out of memory");
  auto in = readBio(entity);
  // The stack holds the single recipient, so only that certificate's key can unwrap the
  // AES-256-CBC content key.
  CmsPtr cms(CMS_encrypt(to.get(), in.get(), EVP_aes_256_cbc(), CMS_BINARY));
  if (!cms) fail("cannot encrypt to the partner's certificate");
  trust::BioPtr out(BIO_new(BIO_s_mem()));
  // No data BIO is passed: the content is already inside the enveloped data, not streamed beside
  // it.
  if (!out || !SMIME_write_CMS(out.get(), cms.get(), nullptr, CMS_BINARY | SMIME_CRLFEOL))
    fail("cannot write the encrypted mail");
  return written(out.get());
}

std::string micOf(const std::string& content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr)) fail("cannot digest");
  // Room for the base64 of the longest possible digest (64 bytes give 88 characters) plus the NUL
  // that EVP_EncodeBlock writes. A SHA-256 digest of 32 bytes gives 44 characters, the last being
  // "=".
  unsigned char text[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(text, digest, int(length));
  return std::string(reinterpret_cast<const char*>(text), size_t(n)) + ", sha-256";
}

}  // namespace mailbox
