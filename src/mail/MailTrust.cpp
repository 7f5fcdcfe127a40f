/*
 * Reads what was recorded about received mails' signatures and encryption, and judges each mail by
 * the certificate pinned for its client. readMailTrust runs first and builds MailTrust entries
 * keyed by in-box row id. judgeMail then turns one entry and an optional pin into a Verdict. It
 * checks in this order: a recorded problem, a signer other than the pinned one, the pin's validity
 * at `now`, then whether the mail is signed at all against requireSigned. signedByPin asks only
 * whether a verified signature came from the pinned certificate.
 */
#include "mail/MailTrust.h"

#include <set>

#include "data/Schema.h"
#include "mail/ReplyBinding.h"
#include "store/Connection.h"
#include "store/Names.h"
#include "store/TableFile.h"

namespace mail {

namespace fs = std::filesystem;

namespace {

// What goes into a report from a mail: one line, not a page.
std::string shown(const std::string& s, size_t most = 200) {
  // Drops every byte below a space and keeps at most `most` characters, so a multi-line problem
  // becomes one line; "a\nb" gives "ab".
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= ' ' && out.size() < most) out += c;
  return out;
}

// The fields are refused, note, reason, why and offer, in that order; a refusal never offers its
// certificate.
Verdict refused(const char* note, const char* reason, const std::string& why) {
  return {true, note, reason, why, false};
}

}  // namespace

std::map<std::int64_t, MailTrust> readMailTrust(const fs::path& dataDir, const std::vector<InBoxKey>& waiting) {
  std::map<std::int64_t, MailTrust> out;
  const fs::path file = store::resolveFile(dataDir, data::schema::kInBoxTrustFile);
  std::error_code ec;
  // With no waiting rows or no trust file, the map is empty, and every mail is then judged as a
  // plain one (trust is null).
  if (waiting.empty() || !fs::is_regular_file(file, ec)) return out;
  std::map<std::string, const InBoxKey*> byRow;
  // Keyed by the row id as decimal text, because the InRow column is compared as trimmed text.
  for (const auto& k : waiting) byRow[std::to_string(k.rowid)] = &k;
  auto c = store::Connection::open(file, "InBoxTrust");
  auto st = c->prepare(
      "SELECT InRow, InStamp, FmAddr, MessageId, Signed, Encrypted, Problem, Signer, Fingerprint, Mic, ReceiptTo FROM " +
      store::quoteIdent(store::tableInFile(*c)));
  while (st.step()) {
    auto it = byRow.find(trimmed(st.column(0).toString()));
    if (it == byRow.end()) continue;
    const InBoxKey& key = *it->second;
    // The stamp and sender must match as well, so an in-box row that later reuses a row id never
    // gets a stale entry.
    if (trimmed(st.column(1).toString()) != trimmed(key.stamp) ||
        !store::sameName(trimmed(st.column(2).toString()), trimmed(key.fmAddr)))
      continue;
    MailTrust t;
    t.messageId = trimmed(st.column(3).toString());
    // Only the exact text "1" counts as true.
    t.isSigned = st.column(4).toString() == "1";
    t.encrypted = st.column(5).toString() == "1";
    t.problem = trimmed(st.column(6).toString());
    t.signer = st.column(7).toString();
    t.fingerprint = trimmed(st.column(8).toString());
    t.mic = trimmed(st.column(9).toString());
    t.receiptTo = trimmed(st.column(10).toString());
    // If two rows match the same row id, the later one overwrites the earlier.
    out[key.rowid] = std::move(t);
  }
  return out;
}

bool signedByPin(const MailTrust* trust, const std::optional<trust::Pin>& pin) {
  // A mail with a problem or an empty fingerprint never matches, even when the pin's fingerprint
  // is empty too.
  return trust && pin && trust->isSigned && trust->problem.empty() && !trust->fingerprint.empty() &&
         trust->fingerprint == pin->certificate.fingerprint();
}

Verdict judgeMail(const std::string& fmAddr, const MailTrust* trust, const std::optional<trust::Pin>& pin,
                  bool requireSigned, std::time_t now) {
  const std::string from = "The mail from " + shown(trimmed(fmAddr), 60);
  // A mail that could not be opened or verified may say anything: nothing
  // of it is believed.
  if (trust && !trust->problem.empty()) {
    // A case-insensitive "DECRYPT" in the problem picks the decrypt note; any other problem is
    // reported as a bad signature.
    const bool decrypt = store::upperAscii(trust->problem).find("DECRYPT") != std::string::npos;
    return refused(decrypt ? "Refused: cannot decrypt" : "Refused: bad signature",
                   decrypt ? "cannot decrypt" : "bad signature", from + " was refused: " + shown(trust->problem));
  }
  const bool isSigned = trust && trust->isSigned;
  if (isSigned && pin) {
    // Anyone can make a certificate naming the partner's address; only the
    // one the user pinned speaks for the partner.
    if (trust->fingerprint != pin->certificate.fingerprint())
      return refused("Refused: unknown signer", "unknown signer",
                     from + " is signed by the certificate " + shown(trust->fingerprint, 95) +
                         ", not by the one pinned for client " + pin->clientCode + " (" +
                         pin->certificate.fingerprint() + ")");
    // The signer is the pinned one, so only the pin's validity at `now` is left to refuse the
    // mail.
    switch (pin->certificate.validity(now)) {
      case trust::Validity::Expired:
        return refused("Refused: cert expired", "certificate expired",
                       from + " is signed by the certificate pinned for client " + pin->clientCode +
                           ", which expired on " + pin->certificate.notAfter());
      case trust::Validity::NotYetValid:
        return refused("Refused: cert not valid", "certificate not yet valid",
                       from + " is signed by the certificate pinned for client " + pin->clientCode +
                           ", which is valid only from " + pin->certificate.notBefore());
      default:
        // The mail is accepted with no offer, because its signer is already pinned.
        return {};
    }
  }
  if (isSigned) {
    if (requireSigned)
      return refused("Refused: unknown signer", "unknown signer",
                     from + " is signed by the certificate " + shown(trust->fingerprint, 95) +
                         ", which is pinned for no client of that address");
    // A signed mail from an unpinned certificate, with requireSigned off, is accepted, and its
    // signer is offered for pinning.
    return {false, "", "", "", true};
  }
  // A partner whose certificate is pinned always signs: an unsigned mail in
  // its name is someone else's.
  if (pin)
    return refused("Refused: not signed", "not signed",
                   from + " is not signed, but client " + pin->clientCode + " has a pinned certificate");
  // The mail is unsigned and has no pin, so only requireSigned can refuse it.
  if (requireSigned) return refused("Refused: not signed", "not signed", from + " is not signed");
  return {};
}

}  // namespace mail
