// Who may answer which of our records. Anyone can send a mail and write any
// From: and any document number into it, so an answer (a reply, an automatic
// reply note, an answer to a registered mail) may change a record only when
// it comes from the address of that record's client and carries the codes
// the record was sent with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mail/Batch.h"

namespace mail {

// `s` without the blanks and control characters at either end.
std::string trimmed(const std::string& s);

// The clients' mail addresses (Client.DAT U_EMAIL) by client code (I_CODE),
// read once per run.
class ClientAddresses {
 public:
  explicit ClientAddresses(const std::string& dataDir);
  // Whether `address` is some client's, case and blanks aside.
  bool anyClient(const std::string& address) const;
  // Whether a client with `code` exists.
  bool hasClient(const std::string& code) const;
  // The stored address of a client with `code` that is `address`, case and
  // blanks aside; nothing when there is none.
  std::optional<std::string> of(const std::string& code, const std::string& address) const;

 private:
  std::map<std::string, std::vector<std::string>> byCode_;  // code -> addresses as stored (trimmed)
};

// What an in-box row says about itself.
struct Answer {
  std::string type, mail, table, iNo, iCode, uCode, fmAddr;
};

// The own document tables an answer may name, attached to the batch under
// these aliases by the caller (when the files exist), and the registered
// mails under "regu".
inline constexpr const char* kSalesAlias = "cquo";
inline constexpr const char* kPurchaseAlias = "cord";
inline constexpr const char* kReguAlias = "regu";

struct AnswerCheck {
  enum class Kind {
    None,     // not an answer: nothing to bind
    Bound,    // the record exists and its client sent the mail with its codes
    Missing,  // no such record: the row goes the way an unknown number goes
    Forged,   // someone else's mail: the row is finished unread with `note`
  };
  Kind kind = Kind::None;
  std::string alias;       // Bound: where the record is
  std::int64_t rowid = 0;  // Bound: which row
  std::string note;        // Forged: the short reason for MailNote (24 characters at most)
  std::string why;         // Forged, Missing: the reason in full
};

// Which record an answer row names (trade replies: the sales, then the
// purchase headers; automatic reply notes: the table the row names;
// answers to registered mails: the registered mails), and whether the row
// may change it.
AnswerCheck checkAnswer(Batch& batch, const ClientAddresses& clients, const Answer& row);

// A record backed up before its answer came is the same record, moved: the
// answer still belongs to it. backedUpTables names the backup table files
// that may hold the record the row answers ("CQuo.DAT", "COrd.DAT",
// "MailRegu.DAT"; a trade reply's document may be either header table), in
// the order to look. The caller attaches each in turn as kBackupAlias (and
// the backup send log as kBackupLogAlias, where the record's log went) and
// checks the row against it, with the same binding to the client's address
// and codes.
inline constexpr const char* kBackupAlias = "backup";
inline constexpr const char* kBackupLogAlias = "backuplog";
std::vector<std::string> backedUpTables(const Answer& row);
AnswerCheck checkBackedUpAnswer(Batch& batch, const ClientAddresses& clients, const Answer& row);

}  // namespace mail
