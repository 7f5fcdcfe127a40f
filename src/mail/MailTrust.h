// What Process makes of a signed, encrypted or receipt-asking mail: whether
// it may be taken in, judged by the certificate pinned for its client.
// The mail library only reports what it found (InBoxTrust.DAT); trust is
// decided here, by pin, never by the certificate a mail brings along.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "trust/Pins.h"

namespace mail {

// An InBoxTrust.DAT row.
struct MailTrust {
  std::string messageId;  // without brackets
  bool isSigned = false, encrypted = false;
  std::string problem;      // why the mail could not be opened or verified; "" when it could
  std::string signer;       // the signer's certificate (PEM)
  std::string fingerprint;  // the signer's SHA-256 fingerprint
  std::string mic;          // "<base64>, sha-256" of the signed content as received
  std::string receiptTo;    // where the sender wants its receipt; "" when it asked none
};

// Identifies the in-box row an InBoxTrust row belongs to: a row deleted
// since leaves its entry behind, and a later row may get the same row id.
struct InBoxKey {
  std::int64_t rowid = 0;
  std::string stamp;   // InDate + " " + InTime
  std::string fmAddr;
};

// The InBoxTrust rows of `dataDir` whose in-box row still is the one they
// were written for, by in-box row id; `waiting` are the rows to match.
// An installation without the table has none.
std::map<std::int64_t, MailTrust> readMailTrust(const std::filesystem::path& dataDir,
                                                const std::vector<InBoxKey>& waiting);

struct Verdict {
  bool refused = false;
  std::string note;    // refused: the MailNote (24 characters at most)
  std::string reason;  // refused: the short reason a receipt gives ("not signed")
  std::string why;     // refused: the whole reason, for the report
  bool offer = false;  // loads, and its signer's certificate is offered to pin
};

// Judges a document, reply or registered mail from `fmAddr`. `trust` is its
// InBoxTrust row (nothing for a plain mail); `pin` the certificate pinned
// for the client that sent it (nothing when it has none, or the sender is no
// client of the row's code).
Verdict judgeMail(const std::string& fmAddr, const MailTrust* trust, const std::optional<trust::Pin>& pin,
                  bool requireSigned, std::time_t now);

// Whether the mail was signed, verified, by the pinned certificate.
bool signedByPin(const MailTrust* trust, const std::optional<trust::Pin>& pin);

}  // namespace mail
