/*
 * Opens one S/MIME layer of a received entity kept in a file. layerOf tells from the header
 * whether the layer is a detached signature (multipart/signed) or an opaque CMS body. openLayer
 * reads the CMS structure, then decrypts it with the installation's key pairs or verifies it,
 * writing the inner content to `out` and noting in `facts` what it found. Problems caused by the
 * mail come back as text, empty on success, after OpenSSL's error queue is cleared. File errors
 * throw StoreError. DecryptionKeys loads the key pairs only when a mail first needs them.
 */
#include "SmimeOpen.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>

#include <vmime/vmime.hpp>

#include "AttachmentFiles.h"
#include "trust/OpenSslHandles.h"
#include "trust/OwnKey.h"

namespace mailbox {

namespace fs = std::filesystem;

namespace {

struct CmsFree {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using StorePtr = std::unique_ptr<X509_STORE, StoreFree>;

constexpr const char* kUnreadable = "not a readable S/MIME structure";
constexpr const char* kBadSignature = "the signature does not verify (content altered or wrong signature)";

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gives the parameter lowercased, or empty when the field is absent, carries no parameters or
// lacks that parameter.
std::string parameter(const vmime::header& header, const char* field, const char* name) {
  auto f = header.findField(field);
  auto p = vmime::dynamicCast<vmime::parameterizedHeaderField>(f);
  if (!p) return {};
  auto value = p->findParameter(name);
  return value ? lower(value->getValue().getBuffer()) : std::string();
}

// Only base64 is decoded; any other transfer encoding is read as binary.
bool base64Body(const vmime::header& header) {
  if (auto f = header.findField("Content-Transfer-Encoding"))
    if (auto e = f->getValue<vmime::encoding>()) return lower(e->getName()) == "base64";
  return false;
}

// OpenSSL keeps its reasons per thread; a refused mail must not leave them
// for the next caller to misread.
std::string refuse(const char* why) {
  ERR_clear_error();
  return why;
}

BIO* openFile(const fs::path& file, const char* mode) {
  BIO* b = BIO_new_file(file.c_str(), mode);
  if (!b) {
    ERR_clear_error();
    throw StoreError("cannot open " + file.string());
  }
  return b;
}

// The CMS structure of an opaque layer: the body after the header, in
// base64 or binary as its header says.
CmsPtr readOpaque(const fs::path& entity, std::uint64_t headerEnd, const vmime::header& header) {
  trust::BioPtr in(openFile(entity, "rb"));
  // headerEnd is the offset where the body starts in the entity file.
  if (BIO_seek(in.get(), long(headerEnd)) < 0) return nullptr;
  // The base64 filter goes in front of the file BIO and `in` now holds the filter, so d2i_CMS_bio
  // reads decoded bytes.
  if (base64Body(header)) in.reset(BIO_push(BIO_new(BIO_f_base64()), in.release()));
  return CmsPtr(d2i_CMS_bio(in.get(), nullptr));
}

std::string decrypt(CMS_ContentInfo* cms, DecryptionKeys& keys, NewFile& out) {
  const auto& pairs = keys.pairs();
  if (pairs.empty()) return refuse("cannot be decrypted: this installation has no key pair");
  // Each pair only opens the recipient entry made for its certificate, so
  // trying one key does not spoil the others.
  for (const auto& pair : pairs) {
    // Opened with "wb" for each key, so output left by a key that failed is truncated before the
    // next try.
    trust::BioPtr sink(openFile(out.path(), "wb"));
    if (CMS_decrypt(cms, pair.key.get(), pair.certificate.x509(), nullptr, sink.get(), CMS_BINARY) == 1) {
      if (BIO_flush(sink.get()) != 1) throw StoreError("cannot write " + out.path().string());
      return {};
    }
    // Each failed key leaves errors in the queue; they are cleared so that only the final outcome
    // counts.
    ERR_clear_error();
  }
  return refuse("cannot be decrypted with our keys");
}

std::string micOf(const unsigned char* digest, int size) {
  // Base64 of n bytes is 4*ceil(n/3) characters, plus one for the NUL that EVP_EncodeBlock writes.
  // Example: SHA-256's 32 bytes give 44 + 1, then a resize to 44.
  std::string text(size_t(4 * ((size + 2) / 3)) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), digest, size);
  text.resize(size_t(std::max(n, 0)));
  return text + ", sha-256";
}

// The signer's certificate must be in the mail; whether it is the partner's
// is the host's decision (by pin), so no chain is judged here. The content
// goes to `out` through a SHA-256 digest: the MIC of what was received.
std::string verify(CMS_ContentInfo* cms, BIO* detachedContent, NewFile& out, TrustFacts& facts) {
  // The mail's form and the structure must agree: content outside the structure only for a
  // detached signature, and none for an embedded one.
  if ((detachedContent != nullptr) != (CMS_is_detached(cms) == 1)) return refuse(kBadSignature);
  // The store stays empty because CMS_NO_SIGNER_CERT_VERIFY skips the chain check; it is passed
  // only because CMS_verify takes one.
  StorePtr store(X509_STORE_new());
  trust::BioPtr sink(openFile(out.path(), "wb"));
  BIO* md = BIO_new(BIO_f_md());
  if (!md || BIO_set_md(md, EVP_sha256()) != 1) throw std::bad_alloc();
  // The digest BIO sits in front of the file, so the verified content is hashed as it is written;
  // sink holds the head of the chain from here on.
  BIO* chain = BIO_push(md, sink.release());
  sink.reset(chain);
  if (CMS_verify(cms, nullptr, store.get(), detachedContent, chain, CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1)
    return refuse(kBadSignature);
  if (BIO_flush(chain) != 1) throw StoreError("cannot write " + out.path().string());
  unsigned char digest[EVP_MAX_MD_SIZE];
  // On a digest BIO, BIO_gets returns the finished digest, here 32 bytes.
  const int size = BIO_gets(md, reinterpret_cast<char*>(digest), sizeof digest);
  STACK_OF(X509)* signers = CMS_get0_signers(cms);
  // Only the first signer is recorded.
  X509* first = signers && sk_X509_num(signers) > 0 ? sk_X509_value(signers, 0) : nullptr;
  if (first) {
    trust::Certificate certificate(first);
    facts.signer = certificate.pem();
    facts.fingerprint = certificate.fingerprint();
  }
  // This frees the stack alone; the certificates in it remain owned by the CMS structure.
  sk_X509_free(signers);
  if (!first || size <= 0) return refuse(kBadSignature);
  facts.mic = micOf(digest, size);
  facts.signedBy = true;
  ERR_clear_error();
  return {};
}

}  // namespace

Layer layerOf(const vmime::header& header) {
  auto f = header.findField("Content-Type");
  auto type = f ? f->getValue<vmime::mediaType>() : nullptr;
  if (!type) return Layer::None;
  const std::string main = lower(type->getType()), sub = lower(type->getSubType());
  if (main == "multipart" && sub == "signed") {
    const std::string protocol = parameter(header, "Content-Type", "protocol");
    return protocol == "application/pkcs7-signature" || protocol == "application/x-pkcs7-signature" ? Layer::Detached
                                                                                                     : Layer::None;
  }
  if (main != "application") return Layer::None;
  if (sub == "pkcs7-mime" || sub == "x-pkcs7-mime") return Layer::Opaque;
  // Some mail programs send the structure as a plain file named smime.p7m.
  for (const auto& [field, name] : {std::pair{"Content-Type", "name"}, std::pair{"Content-Disposition", "filename"}})
    if (parameter(header, field, name).ends_with(".p7m")) return Layer::Opaque;
  return Layer::None;
}

bool isReceipt(const vmime::header& header) {
  auto f = header.findField("Content-Type");
  auto type = f ? f->getValue<vmime::mediaType>() : nullptr;
  return type && lower(type->getType()) == "multipart" && lower(type->getSubType()) == "report" &&
         parameter(header, "Content-Type", "report-type") == "disposition-notification";
}

std::vector<DecryptionKey> decryptionKeys(const std::string& keyFolder) {
  std::vector<DecryptionKey> keys;
  // No folder means no keys, and every encrypted mail is then refused.
  if (keyFolder.empty()) return keys;
  fs::path folder = fs::path(keyFolder).lexically_normal();
  // A trailing separator leaves an empty file name: "/x/keys/" becomes "/x/keys".
  if (folder.filename().empty()) folder = folder.parent_path();
  // Only a folder named trust::kKeyFolder is accepted; the pairs are then read from its parent.
  if (folder.filename() != trust::kKeyFolder) return keys;
  for (const auto& pair : trust::allKeys(folder.parent_path())) {
    try {
      keys.push_back({pair.certificate, trust::privateKey(pair)});
    } catch (const trust::TrustError&) {
      // A damaged old pair must not keep the others from decrypting.
    }
  }
  ERR_clear_error();
  return keys;
}

const std::vector<DecryptionKey>& DecryptionKeys::pairs() {
  // The result is cached even when empty, so a load that found nothing is not tried again for this
  // object.
  if (!loaded_) {
    pairs_ = decryptionKeys(folder_);
    loaded_ = true;
  }
  return pairs_;
}

std::string openLayer(const fs::path& entity, std::uint64_t headerEnd, const vmime::header& header,
                      DecryptionKeys& keys, NewFile& out, TrustFacts& facts) {
  const Layer layer = layerOf(header);
  // Set before any check, so even a refused layer marks the mail as S/MIME.
  facts.smime = true;
  std::error_code ec;
  const auto size = fs::file_size(entity, ec);
  if (ec) throw StoreError("cannot read " + entity.string());
  // The size is checked on the whole entity file before anything is parsed.
  if (size > kMaxSmimeBytes) return "too large to open (over 128 MiB)";

  CmsPtr cms;
  trust::BioPtr detached;
  if (layer == Layer::Detached) {
    trust::BioPtr in(openFile(entity, "rb"));
    BIO* content = nullptr;
    // SMIME_read_CMS parses the whole MIME entity from its start and hands back the signed content
    // separately in `content`.
    cms.reset(SMIME_read_CMS(in.get(), &content));
    detached.reset(content);
    if (!detached) return refuse(kUnreadable);
  } else if (layer == Layer::Opaque) {
    // Layer::None reads nothing, so cms stays null and the layer is refused as unreadable.
    cms = readOpaque(entity, headerEnd, header);
  }
  if (!cms) return refuse(kUnreadable);

  switch (OBJ_obj2nid(CMS_get0_type(cms.get()))) {
    case NID_pkcs7_enveloped: {
      // Nesting is the sender's choice; one layer of each kind is all a
      // partner makes.
      if (detached || facts.encrypted) return refuse("encrypted more than once");
      std::string problem = decrypt(cms.get(), keys, out);
      // facts.encrypted is set only once a key has opened the layer.
      if (problem.empty()) facts.encrypted = true;
      return problem;
    }
    case NID_pkcs7_signed:
      if (facts.signedBy) return refuse("signed more than once");
      return verify(cms.get(), detached.get(), out, facts);
    default:
      return refuse("not signed or encrypted data (unsupported S/MIME content)");
  }
}

}  // namespace mailbox
