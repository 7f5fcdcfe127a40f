/*
 * Wraps an OpenSSL X509 in a reference-counted value and reads from it what the program shows and
 * checks: PEM text, subject, e-mail address, SHA-256 fingerprint and validity dates. Certificates
 * come in through parse, which accepts PEM or DER, or through readFile, which reads at most the
 * size limit plus one byte and leaves the refusal to parse. Failures are reported as TrustError,
 * with openSslReason draining the thread's error queue into the message. validity classifies the
 * dates against a given time, and requireCurrent turns the two unusable classes into errors while
 * letting an expiring-soon certificate through.
 */
#include "trust/Certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>

#include "trust/KeyStore.h"
#include "trust/OpenSslHandles.h"

namespace trust {

namespace {

// A certificate is a few kilobytes; a file a thousand times that size is no
// certificate, and reading it whole would only let a sender exhaust memory.
constexpr std::size_t kMaxCertificateBytes = 1 << 20;

// Prints the time in ISO 8601 form into a memory BIO; "?" is returned when the BIO cannot be made
// or the time cannot be printed.
std::string timeText(const ASN1_TIME* t) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || ASN1_TIME_print_ex(bio.get(), t, ASN1_DTFLGS_ISO8601) != 1) return "?";
  return bioText(bio.get());
}

}  // namespace

// ERR_get_error hands out the oldest queued error first, so that one becomes the reason and the
// loop only drains the later ones, leaving the queue empty for the next operation.
std::string openSslReason() {
  std::string reason;
  while (unsigned long e = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    if (reason.empty()) reason = buffer;
  }
  return reason.empty() ? "unknown cause" : reason;
}

// The shared_ptr frees with X509_free, so it must own a reference of its own: it is taken here,
// and a caller holding its own reference, as parse does, releases that one after construction.
// Copies share the one X509.
Certificate::Certificate(X509* x509) : x509_(x509, X509_free) { X509_up_ref(x509); }

Certificate Certificate::parse(std::string_view bytes) {
  // readFile hands over up to kMaxCertificateBytes + 1 bytes (1048577), so a file even one byte
  // past the 1 MiB limit is refused here rather than parsed.
  if (bytes.size() > kMaxCertificateBytes) throw TrustError("it is too large to be a certificate");
  X509* x = nullptr;
  // A "-----BEGIN" marker anywhere in the input picks PEM, and the PEM reader skips any text
  // before the block; everything else is tried as DER.
  if (bytes.find("-----BEGIN") != std::string_view::npos) {
    BioPtr bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  } else {
    auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    // d2i_X509 advances p past the bytes it consumed, which the check below compares with the end
    // of the input.
    x = d2i_X509(nullptr, &p, long(bytes.size()));
    // Bytes after the certificate would be something else hiding behind it.
    if (x && p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) {
      X509_free(x);
      x = nullptr;
    }
  }
  if (!x) {
    // The parser's queued errors are dropped so they do not turn up as the reason for a later,
    // unrelated failure.
    ERR_clear_error();
    throw TrustError("it holds no X.509 certificate (PEM or DER)");
  }
  Certificate c(x);
  // The Certificate took a reference of its own, so the one returned by the parser is released
  // here.
  X509_free(x);
  return c;
}

Certificate Certificate::readFile(const std::filesystem::path& file) {
  const std::string bytes = readLimited(file, kMaxCertificateBytes);
  try {
    return parse(bytes);
  } catch (const TrustError& e) {
    // Puts the file name in front of parse's reason, so the user sees which file was refused and
    // why.
    throw TrustError(file.string() + " is refused: " + e.what());
  }
}

std::string Certificate::pem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), x509_.get()) != 1) throw TrustError("Cannot write a certificate: " + openSslReason());
  return bioText(bio.get());
}

std::string Certificate::subject() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Names in other scripts stay readable instead of being escaped to hex.
  if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(x509_.get()), 0,
                                 XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
    return "?";
  return bioText(bio.get());
}

// The first e-mail entry of the subject alternative name wins; the loop stops once one is found.
// The decoded GENERAL_NAMES is freed whether or not an address was found.
std::string Certificate::address() const {
  if (auto* names = static_cast<GENERAL_NAMES*>(
          X509_get_ext_d2i(x509_.get(), NID_subject_alt_name, nullptr, nullptr))) {
    std::string found;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && found.empty(); ++i) {
      const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
      if (n->type == GEN_EMAIL)
        found.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(n->d.rfc822Name)),
                     std::size_t(ASN1_STRING_length(n->d.rfc822Name)));
    }
    GENERAL_NAMES_free(names);
    if (!found.empty()) return found;
  }
  // Fallback: the first emailAddress attribute of the subject; a subject without one gives an
  // empty string.
  X509_NAME* subject = X509_get_subject_name(x509_.get());
  int at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1);
  if (at < 0) return {};
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)), std::size_t(ASN1_STRING_length(value))};
}

std::string Certificate::fingerprint() const {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(x509_.get(), EVP_sha256(), md, &length) != 1) throw TrustError("Cannot digest a certificate: " + openSslReason());
  // For SHA-256 the 32 bytes become 64 hex digits with 31 colons, 95 characters; a failed
  // allocation gives an empty string.
  char* hex = OPENSSL_buf2hexstr(md, long(length));
  std::string text = hex ? hex : "";
  OPENSSL_free(hex);
  return text;
}

std::string Certificate::notBefore() const { return timeText(X509_get0_notBefore(x509_.get())); }
std::string Certificate::notAfter() const { return timeText(X509_get0_notAfter(x509_.get())); }

Validity Certificate::validity(std::time_t now) const {
  // X509_cmp_time gives 0 for a time it cannot read: such a certificate is
  // unusable, as an expired one is. An end equal to now has passed.
  const int start = X509_cmp_time(X509_get0_notBefore(x509_.get()), &now);
  const int end = X509_cmp_time(X509_get0_notAfter(x509_.get()), &now);
  // Elsewhere a comparison gives -1 when the certificate time is not after now and 1 when it is
  // later; with now inside the period, start is -1 and end is 1, so the checks fall through to the
  // 30-day window.
  if (start == 0 || end == 0) return Validity::Expired;
  if (start > 0) return Validity::NotYetValid;
  if (end < 0) return Validity::Expired;
  // kExpiresSoonDays of 30 adds 2,592,000 seconds; a certificate ending on or before that moment
  // is ExpiresSoon although it is still usable today.
  std::time_t soon = now + std::time_t(kExpiresSoonDays) * 24 * 60 * 60;
  if (X509_cmp_time(X509_get0_notAfter(x509_.get()), &soon) < 0) return Validity::ExpiresSoon;
  return Validity::Valid;
}

void writePem(const Certificate& certificate, const std::filesystem::path& file) {
  const std::string text = certificate.pem();
  std::filesystem::path tmp = file;
  tmp += ".new";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) throw TrustError("Cannot write " + tmp.string());
  }
  std::error_code ec;
  std::filesystem::rename(tmp, file, ec);
  // A failed rename leaves the existing file as it was; the temporary copy is removed so no stray
  // .new file stays behind.
  if (ec) {
    std::filesystem::remove(tmp);
    throw TrustError("Cannot write " + file.string() + ": " + ec.message());
  }
}

std::string validityText(Validity v) {
  switch (v) {
    case Validity::Valid: return "valid";
    case Validity::ExpiresSoon: return "expires soon";
    case Validity::Expired: return "expired";
    case Validity::NotYetValid: return "not yet valid";
  }
  // Reached only for a value outside the four enumerators.
  return "?";
}

void requireCurrent(const Certificate& certificate, std::time_t now) {
  switch (certificate.validity(now)) {
    case Validity::Expired: throw TrustError("the certificate expired on " + certificate.notAfter());
    case Validity::NotYetValid: throw TrustError("the certificate is not valid before " + certificate.notBefore());
    // Valid and ExpiresSoon both pass: a certificate nearing its end is still usable.
    default: return;
  }
}

}  // namespace trust
