// Reading and writing the trust code's files; private to it.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace trust {

enum class Replace { Never, KeepOld };

// Writes key, certificate and chain (may be null) as the current pair. With
// Replace::Never an existing current pair wins and false is returned; with
// Replace::KeepOld the current pair is kept as an old key first. The new
// file appears whole or not at all.
bool installPair(const std::filesystem::path& installation, EVP_PKEY* key, X509* certificate,
                 STACK_OF(X509) * chain, Replace replace);

// The first `limit` + 1 bytes of `file` at most, so a caller sees a file that
// is too large without reading all of it. TrustError when it cannot be read.
std::string readLimited(const std::filesystem::path& file, std::size_t limit);

}  // namespace trust
