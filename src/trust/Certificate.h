// X.509 certificates as the program handles them: ours and our partners'.
// A thin value type over OpenSSL's X509, shared cheaply between copies.
#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct x509_st X509;

namespace trust {

// A key or certificate that cannot be used; the message says why, for the user.
class TrustError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Validity { Valid, ExpiresSoon, Expired, NotYetValid };

// A certificate that ends within this many days is shown as expiring soon,
// leaving time to exchange a new one with the partner.
inline constexpr int kExpiresSoonDays = 30;

class Certificate {
 public:
  // Parses a PEM ("-----BEGIN CERTIFICATE-----") or DER certificate; throws
  // TrustError when `bytes` hold none.
  static Certificate parse(std::string_view bytes);
  // The certificate in `file`; TrustError names the file when it holds none.
  static Certificate readFile(const std::filesystem::path& file);
  // Takes a reference of its own on `x509`.
  explicit Certificate(X509* x509);

  std::string pem() const;
  // Subject as RFC 2253 writes it ("emailAddress=...,CN=...,O=..."), UTF-8.
  std::string subject() const;
  // The e-mail address the certificate names (subject alternative name, else
  // the subject's emailAddress); empty when none.
  std::string address() const;
  // SHA-256 over the DER form, upper-case hex pairs joined by ':' (as
  // `openssl x509 -fingerprint -sha256` prints it).
  std::string fingerprint() const;
  // Start and end of validity, "YYYY-MM-DD HH:MM:SSZ".
  std::string notBefore() const;
  std::string notAfter() const;
  Validity validity(std::time_t now = std::time(nullptr)) const;

  // For the mail library's signing and verification; owned by this object.
  X509* x509() const { return x509_.get(); }

 private:
  std::shared_ptr<X509> x509_;
};

// Writes the certificate (PEM) to `file`, replacing it whole.
void writePem(const Certificate& certificate, const std::filesystem::path& file);

// "valid", "expires soon", "expired", "not yet valid".
std::string validityText(Validity v);

// Refuses, with the reason, a certificate that cannot be used today.
void requireCurrent(const Certificate& certificate, std::time_t now = std::time(nullptr));

// OpenSSL's reason for the last failure on this thread (and clears the queue).
std::string openSslReason();

}  // namespace trust
