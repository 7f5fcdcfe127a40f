// Partners' certificates for tests, with chosen validity, made with OpenSSL
// directly (not with the program's own key code).
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

struct TestCertificate {
  std::filesystem::path pem;  // the certificate
  std::filesystem::path key;  // its private key (PEM, unencrypted)
};

// A self-signed certificate for `address` (EC P-256, SHA-256) valid from
// `fromDays` to `toDays` days from now (negative: in the past), written as
// `<name>.pem` and `<name>.key` in `folder`.
TestCertificate makeTestCertificate(const std::filesystem::path& folder, const std::string& name,
                                    const std::string& address, long fromDays, long toDays);

}  // namespace testsupport
