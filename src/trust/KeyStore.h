// Writing key pairs into the key folder; private to the trust code.
#pragma once

#include <openssl/x509.h>

#include <filesystem>

namespace trust {

enum class Replace { Never, KeepOld };

// Writes key, certificate and chain (may be null) as the current pair. With
// Replace::Never an existing current pair wins and false is returned; with
// Replace::KeepOld the current pair is kept as an old key first. The new
// file appears whole or not at all.
bool installPair(const std::filesystem::path& installation, EVP_PKEY* key, X509* certificate,
                 STACK_OF(X509) * chain, Replace replace);

}  // namespace trust
