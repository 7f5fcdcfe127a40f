/*
 * Keeps the certificates that clients' signed mails brought in a table whose layout comes from the
 * schema, and asks the user about them. Each function opens its own connection on that table file.
 * askCertificateOffers goes through the offers from oldest to newest, parses each certificate, and
 * pins it through trust::pinCertificate on a yes or drops it on a no. Pinning deletes all of that
 * client's offers, so their later ones are skipped in the same run.
 */
#include "mail/CertificateOffers.h"

#include <set>

#include "data/Schema.h"
#include "data/TdmParceLink.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "trust/Pins.h"

namespace fs = std::filesystem;

namespace mail {

namespace {

std::shared_ptr<store::Connection> offerTable(const fs::path& dataDir) {
  const auto& def = data::schema::offeredCertificates();
  // Every call opens a fresh connection on the file ensureTableFile gives for the offer layout in
  // dataDir.
  return store::Connection::open(store::ensureTableFile(dataDir, def), def.tableName());
}

std::string tableName() { return store::quoteIdent(data::schema::offeredCertificates().tableName()); }

// The column order matches the order offerFromRow reads: rowid, client, address, certificate,
// stamp.
const char* const kColumns = "SELECT rowid, I_CODE, FmAddr, Certificate, Offered FROM ";

CertificateOffer offerFromRow(const store::Statement& st) {
  return {st.columnInteger(0), st.column(1).toString(), st.column(2).toString(), st.column(3).toString(),
          st.column(4).toString()};
}

}  // namespace

std::vector<CertificateOffer> certificateOffers(const fs::path& dataDir) {
  auto c = offerTable(dataDir);
  // Offers with the same Offered stamp keep their row order.
  auto st = c->prepare(kColumns + tableName() + " ORDER BY Offered, rowid");
  std::vector<CertificateOffer> out;
  while (st.step()) out.push_back(offerFromRow(st));
  return out;
}

std::optional<CertificateOffer> newestOffer(const fs::path& dataDir, const std::string& clientCode) {
  auto c = offerTable(dataDir);
  auto st = c->prepare(kColumns + tableName() + " WHERE I_CODE = ? ORDER BY Offered DESC, rowid DESC LIMIT 1");
  st.bind(1, store::Value(clientCode));
  if (!st.step()) return std::nullopt;
  return offerFromRow(st);
}

trust::Certificate offeredCertificate(const CertificateOffer& offer) {
  return trust::Certificate::parse(offer.certificatePem);
}

void pinOffer(const fs::path& dataDir, const CertificateOffer& offer, const std::string& userCode) {
  // The pin comes first: if it throws, the delete below does not run and the client's offers stay
  // in the table.
  trust::pinCertificate(dataDir, offer.clientCode, offeredCertificate(offer), userCode);
  // Pinned: the client's other offers would only ask to replace it.
  auto c = offerTable(dataDir);
  // This removes every offer of the client, including the one just pinned.
  auto st = c->prepare("DELETE FROM " + tableName() + " WHERE I_CODE = ?");
  st.bind(1, store::Value(offer.clientCode));
  st.step();
}

void dropOffer(const fs::path& dataDir, const CertificateOffer& offer) {
  auto c = offerTable(dataDir);
  auto st = c->prepare("DELETE FROM " + tableName() + " WHERE rowid = ?");
  st.bind(1, store::Value(offer.row));
  st.step();
}

std::string offerQuestion(const fs::path& dataDir, const CertificateOffer& offer, const trust::Certificate& cert) {
  std::string text = "Trust this certificate?\r\rA signed mail of client " + offer.clientCode + " from " +
                     offer.address + " brought it.\rSubject: " + cert.subject() +
                     "\rSHA-256 fingerprint: " + cert.fingerprint() + "\rExpires: " + cert.notAfter() + " (" +
                     trust::validityText(cert.validity()) + ")";
  if (auto pin = trust::pinOf(dataDir, offer.clientCode))
    text += "\r\rIt replaces the certificate pinned now (" + pin->certificate.fingerprint() + ").";
  text +=
      "\r\rCompare the fingerprint with the partner by telephone before you answer Yes. Yes pins it for the "
      "client; No drops the offer.";
  return text;
}

int askCertificateOffers(data::TdmParceLink& dm) {
  const fs::path dataDir = dm.DataDir;
  int asked = 0, pinned = 0;
  std::set<std::string> pinnedClients;  // their later offers went with the pin
  // The list is read once at the start, so the later offers of a pinned client are still in it,
  // already deleted from the file, and are skipped by pinnedClients.
  for (const auto& offer : certificateOffers(dataDir)) {
    if (pinnedClients.count(offer.clientCode)) continue;
    // Skipped offers are not counted. With 25 unskipped offers, offers 1 to 20 are asked and the
    // 21st ends the loop, so 5 wait for the next run.
    if (asked++ == kMaxOffersAsked) break;
    try {
      const trust::Certificate cert = offeredCertificate(offer);
      if (!dm.prompt().askYesNo(offerQuestion(dataDir, offer, cert))) {
        // A no drops only this offer; the client's later offers are still asked.
        dropOffer(dataDir, offer);
        continue;
      }
      pinOffer(dataDir, offer, dm.CurrentUserCode);
      pinnedClients.insert(offer.clientCode);
      ++pinned;
    } catch (const trust::TrustError& e) {
      dm.prompt().warn("The certificate offered for client " + offer.clientCode + " is not pinned: " + e.what());
      dropOffer(dataDir, offer);
    }
  }
  return pinned;
}

}  // namespace mail
