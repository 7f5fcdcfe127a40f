// In-box rows as the mail library leaves signed, encrypted and
// receipt-asking mails: the row and what the library found in it
// (InBoxTrust.DAT), and partners' certificates to sign and pin with.
#pragma once

#include <optional>
#include <string>

#include "MailCoreSupport.h"
#include "trust/Certificate.h"

namespace mailcore {

// What the library found in a mail; Problem, Signer and the rest as it
// writes them.
struct Found {
  bool isSigned = false;
  std::optional<trust::Certificate> signer;
  std::string problem;
  std::string messageId = "doc-1@a.example.test";
  std::string mic = "q1w2e3r4t5y6u7i8o9p0AAAAAAAAAAAAAAAAAAAAAAA=, sha-256";
  std::string receiptTo;  // "" when no receipt was asked
};

// Appends `row` to the in-box of `site` and, when `found` is given, its
// InBoxTrust.DAT row. Returns the in-box row id.
std::int64_t addMail(const Site& site, const Row& row, const std::optional<Found>& found);

// Every in-box row of `site` signed by `signer` and asking for a receipt,
// its Message-ID "m<row id>@a.example.test".
void signInBox(const Site& site, const trust::Certificate& signer);

// A certificate for `address` valid from `fromDays` to `toDays` days from now.
trust::Certificate partnerCertificate(const testsupport::TempDir& dir, const std::string& name,
                                      const std::string& address, long fromDays = -1, long toDays = 365);

// Pins `certificate` for the client `code` as the user would, or, for a
// certificate the user could not pin today (expired, not yet valid), as a
// pin made while it was valid left it.
void pin(const Site& site, const std::string& code, const trust::Certificate& certificate);

// Sets a [Setup] key of the site's System.ini.
void setSetup(const Site& site, const std::string& key, const std::string& value);

// The out-box rows of `site` that are receipts.
std::vector<Row> receipts(const Site& site);

}  // namespace mailcore
