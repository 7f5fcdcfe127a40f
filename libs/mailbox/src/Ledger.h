// The ledger of messages already stored in the in-box, kept in a table file
// beside it (InBox.DAT -> InBoxUidl.DAT; fields Host, Account, Uidl, Stored).
// A message is recorded in the same transaction as its in-box row, so after a
// connection drops between commit and the server's delete, the next fetch
// finds it here and deletes it on the server without storing it again.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace store {
class Connection;
struct TableDef;
}

namespace mailbox {

// Finds (or creates, with `def`) the table file `def` names in `folder`,
// attaches it to `connection` (not inside a transaction) as `alias`, and
// returns its table's name there, quoted ("alias"."Name").
std::string attachTableFile(store::Connection& connection, const std::filesystem::path& folder,
                            const store::TableDef& def, const std::string& alias);

class Ledger {
 public:
  // Finds (or creates) the ledger beside `inboxFile` and attaches it to
  // `inboxConnection`, which must not be inside a transaction.
  Ledger(store::Connection& inboxConnection, const std::filesystem::path& inboxFile);
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  static std::filesystem::path fileFor(const std::filesystem::path& inboxFile);

  bool contains(const std::string& host, const std::string& account, const std::string& uid);
  // Records a stored message; runs inside the caller's transaction.
  void add(const std::string& host, const std::string& account, const std::string& uid, const std::string& stamp);
  // Message-IDs of every mail stored, from any account: kept for good (they
  // have no account, so keepOnly never drops them), so that a mail that comes
  // again through another account is known after it left the in-box too.
  bool containsMessageId(const std::string& messageId);
  void addMessageId(const std::string& messageId, const std::string& stamp);
  // Drops the entries of this account whose message is no longer on the server.
  void keepOnly(const std::string& host, const std::string& account, const std::set<std::string>& uids);

 private:
  store::Connection& conn_;
  std::string table_;  // quoted "ledger"."<name>"
};

}  // namespace mailbox
