/*
 * Test helpers that stand in for what the mail library leaves behind. They append in-box rows
 * together with their InBoxTrust.DAT entries, and they can mark every in-box row as signed. They
 * also make partner certificates and pin them, set [Setup] keys, and read back queued receipts. A
 * trust entry points to its mail through InRow, the in-box rowid, so the mail row must exist
 * before its entry is written.
 */
#include "SignedMailSupport.h"

#include "data/Config.h"
#include "data/Schema.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"
#include "support/Certificates.h"
#include "trust/Pins.h"

namespace mailcore {

std::int64_t addMail(const Site& site, const Row& row, const std::optional<Found>& found) {
  appendRow(site.data(), "InBox.DAT", row);
  auto c = store::Connection::open(store::resolveFile(site.data(), "InBox.DAT"), "InBox");
  // The rowid of the row just appended is taken as max(rowid), which holds only while appends get
  // the largest rowid.
  auto st = c->prepare("SELECT max(rowid) FROM " + store::quoteIdent(store::tableInFile(*c)));
  st.step();
  const std::int64_t rowid = st.columnInteger(0);
  // With no Found, only the mail row is written and no trust entry.
  if (!found) return rowid;
  Row t = {{"InRow", std::to_string(rowid)},
           {"InStamp", row.at("InDate") + " " + row.at("InTime")},
           {"FmAddr", row.at("FmAddr")},
           {"MessageId", found->messageId},
           {"Signed", found->isSigned ? "1" : ""},
           {"Problem", found->problem},
           {"ReceiptTo", found->receiptTo},
           {"ReceiptSigned", found->receiptTo.empty() ? "" : "1"}};
  // Mic is written only for a signed mail or one with a known signer, so unsigned entries carry no
  // MIC.
  if (found->isSigned || found->signer) t["Mic"] = found->mic;
  if (found->signer) {
    t["Signer"] = found->signer->pem();
    t["Fingerprint"] = found->signer->fingerprint();
  }
  // The trust table is created if needed before the first append to it.
  store::ensureTableFile(site.data(), data::schema::inBoxTrust());
  appendRow(site.data(), data::schema::kInBoxTrustFile, t);
  return rowid;
}

void signInBox(const Site& site, const trust::Certificate& signer) {
  std::vector<Row> rows;
  {
    auto c = store::Connection::open(store::resolveFile(site.data(), "InBox.DAT"), "InBox");
    auto st = c->prepare("SELECT rowid, InDate, InTime, FmAddr FROM " + store::quoteIdent(store::tableInFile(*c)));
    while (st.step())
      rows.push_back({{"InRow", std::to_string(st.columnInteger(0))},
                      {"InStamp", st.column(1).toString() + " " + st.column(2).toString()},
                      {"FmAddr", st.column(3).toString()},
                      {"MessageId", "m" + std::to_string(st.columnInteger(0)) + "@a.example.test"},
                      {"Signed", "1"},
                      {"Signer", signer.pem()},
                      {"Fingerprint", signer.fingerprint()},
                      {"Mic", Found{}.mic},
                      {"ReceiptTo", st.column(3).toString()}});
  }
  store::ensureTableFile(site.data(), data::schema::inBoxTrust());
  for (const auto& r : rows) appendRow(site.data(), data::schema::kInBoxTrustFile, r);
}

trust::Certificate partnerCertificate(const testsupport::TempDir& dir, const std::string& name,
                                      const std::string& address, long fromDays, long toDays) {
  return trust::Certificate::readFile(testsupport::makeTestCertificate(dir.path(), name, address, fromDays, toDays).pem);
}

void pin(const Site& site, const std::string& code, const trust::Certificate& certificate) {
  // Certificates that can be pinned today go through the real pinning path. Expired or
  // not-yet-valid ones get a pinned row appended directly, with a fixed Pinned stamp.
  if (certificate.validity() == trust::Validity::Valid || certificate.validity() == trust::Validity::ExpiresSoon) {
    trust::pinCertificate(site.data(), code, certificate);
    return;
  }
  store::ensureTableFile(site.data(), data::schema::pinnedCertificates());
  appendRow(site.data(), data::schema::kPinnedCertificateFile,
            {{"I_CODE", code},
             {"Fingerprint", certificate.fingerprint()},
             {"Certificate", certificate.pem()},
             {"Pinned", "20240101_10:00:00_0001"}});
}

void setSetup(const Site& site, const std::string& key, const std::string& value) {
  data::Config(site.folder() + "System.ini").writeString("Setup", key, value);
}

std::vector<Row> receipts(const Site& site) {
  std::vector<Row> out;
  // Only rows whose TYPE is exactly "Receipt" are returned.
  for (auto& r : site.rows("OutBox.DAT"))
    if (r["TYPE"] == "Receipt") out.push_back(r);
  return out;
}

}  // namespace mailcore
