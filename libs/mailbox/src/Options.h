// Settings the host hands over with MailSetOption, and the key pairs its
// "KeyFolder" names. They hold for the process and may be changed from
// another thread than the one that calls.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trust/OwnKey.h"

namespace mailbox {

struct Options {
  std::atomic<bool> allowPlainText{false};  // [Setup] AllowPlainText=1
  std::atomic<int> idleSeconds{30};         // a wait with no byte for this long fails
  std::atomic<long long> deadline{0};       // seconds since the epoch; no network wait after it; 0: none
  // Whether mails to a client without a pinned certificate are signed.
  std::atomic<bool> sign{false};
};
Options& options();

// The folder of the installation's key pairs (own.pem signs; it and every
// old-*.pem decrypt); "" when none was handed over.
std::string keyFolder();
void setKeyFolder(const std::string& folder);

// A key pair of the key folder, its private key loaded.
struct OwnKey {
  trust::KeyFile file;  // its certificate; `current` for own.pem
  std::shared_ptr<EVP_PKEY> key;
};

// Every pair of the key folder, the current one (if any) first, then older
// ones, most recent first; read anew at each call. A pair whose key cannot be
// read is left out. Empty without a key folder.
std::vector<OwnKey> ownKeys();

// The pair mails are signed with: own.pem, when it can be read.
std::optional<OwnKey> signingKey();

}  // namespace mailbox
