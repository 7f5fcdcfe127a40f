// Partners' certificates, pinned per client by the user. A certificate is
// only ever trusted because a user pinned it here: by `trust CLIENT FILE`,
// by the client window, or by answering yes when a signed mail offers one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trust/Certificate.h"

namespace trust {

struct Pin {
  std::string clientCode;
  Certificate certificate;
  std::string pinned;  // stamp of when the user pinned it
};

// A client, or a pin whose client is gone, as `partners` lists them.
struct Partner {
  std::string clientCode;
  std::string address;  // the client's U_EMAIL: where its mails must come from
  bool clientExists = true;
  std::optional<Pin> pin;
};

// Pins `certificate` for the client with I_CODE `clientCode` in the tables
// of `dataDir`, replacing the one pinned before. Refused with TrustError, the
// reason in its message and nothing changed, when no client has that code or
// the certificate is expired or not yet valid. This is also what accepting a
// certificate offered by a signed mail calls, after the user said yes.
void pinCertificate(const std::filesystem::path& dataDir, const std::string& clientCode,
                    const Certificate& certificate, const std::string& userCode = {});

// Removes the client's pin; false when it had none.
bool removePin(const std::filesystem::path& dataDir, const std::string& clientCode);

// The certificate pinned for the client, if any.
std::optional<Pin> pinOf(const std::filesystem::path& dataDir, const std::string& clientCode);

// Every client (by I_CODE, each code once) with its pin, then pins whose
// client no longer exists.
std::vector<Partner> partners(const std::filesystem::path& dataDir);

}  // namespace trust
