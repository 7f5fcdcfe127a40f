// The installation's own key pairs. They live in the folder Keys/ (0700) of
// the installation, one PEM file (0600) per pair holding the private key, its
// certificate and any CA certificates that came with it: own.pem is the pair
// mails are signed with and encrypted to; old-<fingerprint>.pem are earlier
// pairs, kept so that mails still encrypted to them can be read. Keys are
// never put in a table and never printed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "trust/Certificate.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace trust {

inline constexpr const char* kKeyFolder = "Keys";
inline constexpr const char* kOwnKeyFile = "own.pem";

// Who the installation is, as its own certificate names it.
struct Identity {
  std::string name;     // the company; cut to what a certificate name holds
  std::string address;  // e-mail address; may be empty
};

struct KeyFile {
  std::filesystem::path file;
  Certificate certificate;
  bool current = false;
};

// Makes a key (RSA 3072) and a self-signed certificate for three years
// (SHA-256) in `installation`'s key folder, unless it has a current pair.
// Returns whether one was made. Throws TrustError when it cannot.
bool ensureOwnKey(const std::filesystem::path& installation, const Identity& who);

// The current certificate; TrustError when the installation has no key.
Certificate ownCertificate(const std::filesystem::path& installation);

// Makes a fresh pair as ensureOwnKey does and makes it the current one; the
// pair it replaces stays as an old key. Returns the new certificate.
Certificate renewOwnKey(const std::filesystem::path& installation, const Identity& who);

// Makes the key and certificate of a PKCS#12 file (a CA-issued certificate
// with its key) the current pair, the one it replaces kept as an old key.
// Refused with the reason, nothing changed, when the file is no such bundle,
// the password is wrong, key and certificate do not belong together, the key
// is too weak or the certificate is not valid today.
Certificate importOwnKey(const std::filesystem::path& installation, const std::filesystem::path& bundle,
                         const std::string& password);

// Every pair of the installation: the current one first, then the older
// ones, most recent first. A file that cannot be read is left out.
std::vector<KeyFile> allKeys(const std::filesystem::path& installation);
// The same for a key folder given by its own path.
std::vector<KeyFile> keysIn(const std::filesystem::path& folder);

// The private key of a pair, for signing and decrypting; freed with the
// last copy of the pointer. Throws TrustError when the file holds none.
std::shared_ptr<EVP_PKEY> privateKey(const KeyFile& key);

}  // namespace trust
