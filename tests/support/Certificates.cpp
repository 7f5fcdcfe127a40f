/*
 * Makes a self-signed X.509 v3 test certificate on a fresh P-256 key and writes the certificate
 * and the unencrypted key as PEM files. The subject holds the common name and e-mail address and
 * is copied in as issuer. Validity runs from now shifted by the given day counts. writeWith opens
 * a file and lets a callback write to it; it throws when the open fails or when the callback does
 * not return 1, the success value of OpenSSL's PEM writers.
 */
#include "support/Certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

namespace testsupport {

namespace {

void writeWith(const std::filesystem::path& file, const std::function<int(FILE*)>& write) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + file.string());
  const int ok = write(f);
  std::fclose(f);
  if (ok != 1) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

TestCertificate makeTestCertificate(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& address, long fromDays, long toDays) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  X509_set_version(x, X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // The time is now plus the given days; for example, fromDays -2 puts notBefore two days in the
  // past.
  X509_time_adj_ex(X509_getm_notBefore(x), int(fromDays), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(x), int(toDays), 0, nullptr);
  X509_NAME* subject = X509_get_subject_name(x);
  auto add = [&](const char* field, const std::string& value) {
    X509_NAME_add_entry_by_txt(subject, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                               -1, -1, 0);
  };
  add("CN", name);
  add("emailAddress", address);
  X509_set_issuer_name(x, subject);
  X509_set_pubkey(x, key);
  const bool signedOk = X509_sign(x, key, EVP_sha256()) > 0;
  TestCertificate out{folder / (name + ".pem"), folder / (name + ".key")};
  if (signedOk) {
    writeWith(out.pem, [&](FILE* f) { return PEM_write_X509(f, x); });
    writeWith(out.key, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
  }
  X509_free(x);
  EVP_PKEY_free(key);
  // Both OpenSSL objects are freed before a signing failure is thrown.
  if (!signedOk) throw std::runtime_error("cannot sign a test certificate");
  return out;
}

}  // namespace testsupport
