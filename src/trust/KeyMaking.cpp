// Making the installation's own pair, and taking one from a PKCS#12 bundle.
#include <openssl/bn.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <openssl/err.h>


#include "store/TableFile.h"
#include "trust/KeyStore.h"
#include "trust/OpenSslHandles.h"
#include "trust/OwnKey.h"

namespace fs = std::filesystem;

namespace trust {

namespace {

// The installation's own pair uses RSA with 3072 bits and lasts 3 × 365 = 1095 days from the
// moment it is made.
constexpr int kOwnKeyBits = 3072;
constexpr long kOwnCertificateDays = 3 * 365;
// X.520 limits a common or organisation name to 64 characters.
constexpr int kNameCharacters = 64;
// A bundle of a key and a few certificates takes some kilobytes; reading a
// much larger file whole would only exhaust memory.
constexpr std::size_t kMaxBundleBytes = 1 << 20;
// Keys below this size are within reach of a well-funded attacker; such a
// key would sign our orders for whoever breaks it.
constexpr int kMinRsaBits = 2048;

// Each OpenSSL step of making a pair is checked through here; the label names the step that
// failed, and openSslReason adds OpenSSL's cause and clears the queue.
void check(bool ok, const char* what) {
  if (!ok) throw TrustError(std::string("Cannot make the installation's certificate (") + what + "): " + openSslReason());
}

// The context has x as both issuer and subject, as a self-signed certificate needs; the "hash"
// subject key identifier is computed from the public key found there, so the key must be set
// before that extension is added. The extension is freed here whether or not adding it succeeded.
void addExtension(X509* x, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, OBJ_nid2sn(nid));
  const bool added = X509_add_ext(x, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  check(added, OBJ_nid2sn(nid));
}

// Only a plain address goes into the alternative name: the extension's text
// form would read a comma in it as the start of another entry.
bool plainAddress(const std::string& a) {
  // An address qualifies only with an '@' and none of comma, semicolon, space, tab or line break;
  // one that fails is left out of both the subject and the alternative name.
  return a.find('@') != std::string::npos && a.find_first_of(",; \t\r\n") == std::string::npos;
}

// Fields are set in the order the signature needs: version, serial, dates, names, public key and
// extensions first, and the SHA-256 signature last, since it covers all of them.
X509Ptr selfSigned(EVP_PKEY* key, const Identity& who) {
  X509Ptr x(X509_new());
  check(x && X509_set_version(x.get(), X509_VERSION_3) == 1, "version");
  BIGNUM* serial = BN_new();
  // 127 random bits give a positive serial below 2^127, within the 20 octets a serial may take;
  // the top bit may be zero. The BIGNUM is freed before check can throw.
  const bool serialOk = serial && BN_rand(serial, 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                        BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x.get())) != nullptr;
  BN_free(serial);
  check(serialOk, "serial number");
  // Validity runs from now to kOwnCertificateDays later.
  check(X509_gmtime_adj(X509_getm_notBefore(x.get()), 0) != nullptr &&
            X509_time_adj_ex(X509_getm_notAfter(x.get()), kOwnCertificateDays, 0, nullptr) != nullptr,
        "validity");
  // The name is cut to 64 characters for the X.520 limit; an empty name takes the fixed fallback
  // so the subject is never empty.
  std::string name = store::cutToWidth(who.name, kNameCharacters);
  if (name.empty()) name = "Parcelink";
  X509_NAME* subject = X509_get_subject_name(x.get());
  // Each entry is appended as text with length -1, read up to the terminating NUL; O and CN carry
  // the name as UTF-8, the address goes in as ASCII.
  auto add = [&](const char* field, int type, const std::string& value) {
    check(X509_NAME_add_entry_by_txt(subject, field, type, reinterpret_cast<const unsigned char*>(value.c_str()), -1,
                                     -1, 0) == 1,
          field);
  };
  add("O", MBSTRING_UTF8, name);
  add("CN", MBSTRING_UTF8, name);
  const bool withAddress = plainAddress(who.address);
  if (withAddress) add("emailAddress", MBSTRING_ASC, who.address);
  // An issuer equal to the subject makes the certificate self-issued; the public key set here is
  // the one the subject key identifier below is hashed from.
  check(X509_set_issuer_name(x.get(), subject) == 1 && X509_set_pubkey(x.get(), key) == 1, "names");
  addExtension(x.get(), NID_basic_constraints, "critical,CA:FALSE");
  // Not a CA; the key may make signatures, including non-repudiation ones, and take encrypted
  // keys, for e-mail protection only.
  addExtension(x.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
  addExtension(x.get(), NID_ext_key_usage, "emailProtection");
  addExtension(x.get(), NID_subject_key_identifier, "hash");
  if (withAddress) addExtension(x.get(), NID_subject_alt_name, "email:" + who.address);
  check(X509_sign(x.get(), key, EVP_sha256()) > 0, "signature");
  return x;
}

// A fresh RSA key on each call; installPair writes key and certificate with no chain and reports
// whether they became the current pair.
bool makePair(const fs::path& installation, const Identity& who, Replace replace) {
  KeyPtr key(EVP_RSA_gen(kOwnKeyBits));
  check(key != nullptr, "key");
  X509Ptr cert = selfSigned(key.get(), who);
  return installPair(installation, key.get(), cert.get(), nullptr, replace);
}

std::string readBundle(const fs::path& file) {
  std::string bytes = readLimited(file, kMaxBundleBytes);
  // readLimited returns at most kMaxBundleBytes + 1 bytes, so a size above the limit can only mean
  // the file is larger than allowed.
  if (bytes.size() > kMaxBundleBytes) throw TrustError(file.string() + " is too large to be a key bundle");
  return bytes;
}

// Owns what PKCS12_parse hands out; the destructor frees the chain stack together with every
// certificate in it, so results stored here are released even when parsing throws.
struct Bundle {
  KeyPtr key;
  X509Ptr certificate;
  STACK_OF(X509) * chain = nullptr;
  ~Bundle() { sk_X509_pop_free(chain, X509_free); }
};

void parseBundle(const fs::path& file, const std::string& password, Bundle& out) {
  const std::string bytes = readBundle(file);
  BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
  PKCS12* p12 = bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr;
  if (!p12) {
    ERR_clear_error();
    throw TrustError(file.string() + " is refused: it holds no PKCS#12 key bundle (.p12, .pfx)");
  }
  // An empty password may have been written as none at all.
  const char* pass = password.c_str();
  // When a MAC is present and fails for the given password, a null password is tried, but only if
  // the given one is empty; on success pass stays null so PKCS12_parse decrypts the same way. A
  // bundle without a MAC goes to parsing with the password as given.
  if (PKCS12_mac_present(p12) && PKCS12_verify_mac(p12, pass, -1) != 1) {
    pass = nullptr;
    if (!password.empty() || PKCS12_verify_mac(p12, nullptr, 0) != 1) {
      PKCS12_free(p12);
      ERR_clear_error();
      throw TrustError(file.string() + " is refused: the password is wrong" +
                       (password.empty() ? " (give it with --password-stdin)" : ""));
    }
  }
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  // The chain is written straight into out, and key and certificate are handed to out before any
  // check, so each throw below leaves them to Bundle's cleanup.
  const bool parsed = PKCS12_parse(p12, pass, &key, &cert, &out.chain) == 1;
  PKCS12_free(p12);
  out.key.reset(key);
  out.certificate.reset(cert);
  if (!parsed) throw TrustError(file.string() + " is refused: " + openSslReason());
  if (!key || !cert) throw TrustError(file.string() + " is refused: it does not hold a key with its certificate");
}

}  // namespace

// An error while testing for the file counts as no file; installPair with Replace::Never still
// keeps any pair already there and returns false in that case.
bool ensureOwnKey(const fs::path& installation, const Identity& who) {
  std::error_code ec;
  if (fs::exists(installation / kKeyFolder / kOwnKeyFile, ec)) return false;
  return makePair(installation, who, Replace::Never);
}

// Under KeepOld the new pair always becomes current, so makePair's result is not needed; the
// certificate is read back from the written file.
Certificate renewOwnKey(const fs::path& installation, const Identity& who) {
  makePair(installation, who, Replace::KeepOld);
  return ownCertificate(installation);
}

Certificate importOwnKey(const fs::path& installation, const fs::path& bundle, const std::string& password) {
  Bundle b;
  parseBundle(bundle, password, b);
  const std::string refused = bundle.string() + " is refused: ";
  // Checks run in order, each refusing before anything is written: key matches certificate, RSA
  // strength, validity today, then installation. The size check applies only to RSA keys.
  if (X509_check_private_key(b.certificate.get(), b.key.get()) != 1) {
    ERR_clear_error();
    throw TrustError(refused + "its key does not belong to its certificate");
  }
  // Example: a 1024-bit RSA key is refused with "its RSA key has 1024 bits, fewer than 2048".
  if (EVP_PKEY_get_base_id(b.key.get()) == EVP_PKEY_RSA && EVP_PKEY_get_bits(b.key.get()) < kMinRsaBits)
    throw TrustError(refused + "its RSA key has " + std::to_string(EVP_PKEY_get_bits(b.key.get())) +
                     " bits, fewer than " + std::to_string(kMinRsaBits));
  try {
    // The temporary Certificate takes its own reference, so b still owns the certificate
    // afterwards; an expiring-soon certificate is accepted.
    requireCurrent(Certificate(b.certificate.get()));
  } catch (const TrustError& e) {
    throw TrustError(refused + e.what());
  }
  // The bundle's CA certificates are written into the pair file after the certificate, and the
  // replaced pair is kept as an old key.
  installPair(installation, b.key.get(), b.certificate.get(), b.chain, Replace::KeepOld);
  return ownCertificate(installation);
}

}  // namespace trust
