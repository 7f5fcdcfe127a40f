// The new documents taken in from partners, by what they held. A partner who
// sends one order twice (a second "Send Mail" of an unchanged document) would
// otherwise get two documents here, each answered; the second mail is
// finished with kDuplicateNote instead. A changed document loads as usual.
#pragma once

#include <optional>
#include <string>

#include "store/TableDef.h"

namespace mail {

// One row for each new document loaded: Key (receivedKey) and the I_No of
// our document it became (data::schema::receivedDocuments()).
inline constexpr const char* kReceivedFile = "InBoxDocs.DAT";
const store::TableDef& receivedDocuments();

// MailNote of a mail whose document was loaded before (24 characters at most).
inline constexpr const char* kDuplicateNote = "Duplicate: loaded before";

// Who sent it (the sender's address, case and blanks aside, and the client
// code and sender's code the mail names: a copy from another address is
// someone else's mail), under which partner number, and a SHA-256 digest of
// the exchange file's bytes; nullopt when the file cannot be read (the engine
// then refuses it anyway).
std::optional<std::string> receivedKey(const std::string& fmAddr, const std::string& iCode, const std::string& uCode,
                                       const std::string& uNo, const std::string& file);

}  // namespace mail
