// Certificates that signed mails of clients brought, offered to the user:
// pinned only when the user says yes ("trust this certificate?"), dropped
// when the user says no.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trust/Certificate.h"

namespace data {
class TdmParceLink;
}

namespace mail {

struct CertificateOffer {
  std::int64_t row = 0;  // in OfferCert.DAT
  std::string clientCode;
  std::string address;  // the address the mail came from
  std::string certificatePem;
  std::string offered;  // stamp of the mail that brought it
};

// Every offer, oldest first.
std::vector<CertificateOffer> certificateOffers(const std::filesystem::path& dataDir);
// The client's newest offer, if any.
std::optional<CertificateOffer> newestOffer(const std::filesystem::path& dataDir, const std::string& clientCode);

// The offer's certificate; TrustError when the offered bytes hold none.
trust::Certificate offeredCertificate(const CertificateOffer& offer);

// Pins the offered certificate for its client (trust::pinCertificate: refused
// with TrustError, nothing changed, when it is expired, not yet valid or the
// client is gone), then drops every offer of that client.
void pinOffer(const std::filesystem::path& dataDir, const CertificateOffer& offer, const std::string& userCode);
// Drops this one offer.
void dropOffer(const std::filesystem::path& dataDir, const CertificateOffer& offer);

// "Trust this certificate?" with the client, address, subject, SHA-256
// fingerprint and expiry, and what a yes replaces.
std::string offerQuestion(const std::filesystem::path& dataDir, const CertificateOffer& offer,
                          const trust::Certificate& certificate);

// A run asks about this many offers at most; the rest wait for the next run.
inline constexpr int kMaxOffersAsked = 20;

// Asks dm.prompt() about each offer (oldest first): yes pins it, no drops it.
// An offer that cannot be pinned is dropped after its reason is shown, so
// that it is not asked again. Returns how many were pinned.
int askCertificateOffers(data::TdmParceLink& dm);

}  // namespace mail
