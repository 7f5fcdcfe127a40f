// What the receive learnt of each signed or encrypted mail, of each receipt
// and each mail asking for one: a row of InBoxTrust.DAT beside the in-box,
// written in the same transaction as the in-box row, for Process to judge.
// Signed is "1" only when the signature verified (Signer, Fingerprint and Mic
// are then set), Encrypted "1" only when the mail was decrypted; Problem says
// why a signed or encrypted mail could not be opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace store {
class Connection;
}

namespace mailbox {

struct TrustFacts;

class InBoxTrust {
 public:
  // Finds (or creates) InBoxTrust.DAT beside `inboxFile` and attaches it to
  // `inboxConnection`, which must not be inside a transaction.
  InBoxTrust(store::Connection& inboxConnection, const std::filesystem::path& inboxFile);
  ~InBoxTrust();
  InBoxTrust(const InBoxTrust&) = delete;
  InBoxTrust& operator=(const InBoxTrust&) = delete;

  // The row of in-box row `inRow` (replacing one of an earlier row with the
  // same rowid); runs inside the caller's transaction. `inStamp` is the
  // row's InDate and InTime joined by a blank, `fmAddr` its FmAddr as stored.
  void write(std::int64_t inRow, const std::string& inStamp, const std::string& fmAddr,
             const std::string& messageId, const TrustFacts& facts);

 private:
  store::Connection& conn_;
  std::string table_;  // quoted "trust"."<name>"
};

}  // namespace mailbox
