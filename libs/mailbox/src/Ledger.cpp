/*
 * Keeps the UIDLs and Message-IDs of stored mails in a table file beside the in-box, attached to
 * the in-box connection under the alias "ledger". attachTableFile, shared with InBoxTrust, creates
 * or finds the file, reads the table name inside it and attaches it. contains and add work on one
 * key of Host, Account and Uidl. The Message-ID calls reuse them with Host and Account empty.
 * keepOnly deletes an account's keys that are absent from a given set.
 */
#include "Ledger.h"

#include <cstdint>
#include <vector>

#include "store/Connection.h"
#include "store/Error.h"
#include "store/Names.h"
#include "store/TableDef.h"
#include "store/TableFile.h"

namespace mailbox {

namespace {

// The table's name is the file's name; the third element lists a key named Uidl over Host, Account
// and Uidl, the columns every query here matches on.
store::TableDef ledgerDef(const std::string& fileName) {
  return {fileName,
          {store::text("Host", 60), store::text("Account", 60), store::text("Uidl", 100), store::text("Stored", 24)},
          {{"Uidl", {"Host", "Account", "Uidl"}}}};
}

}  // namespace

std::filesystem::path Ledger::fileFor(const std::filesystem::path& inboxFile) {
  // For "InBox.DAT" the stem "InBox" gives "InBoxUidl.DAT", resolved within the in-box's folder.
  std::string name = inboxFile.stem().string() + "Uidl.DAT";
  return store::resolveFile(inboxFile.parent_path(), name);
}

std::string attachTableFile(store::Connection& connection, const std::filesystem::path& folder,
                            const store::TableDef& def, const std::string& alias) {
  const std::filesystem::path file = store::ensureTableFile(folder, def);
  std::string inside;
  {
    // The file is opened on its own connection only to read the name of the table inside it; the
    // block closes that connection before the ATTACH below.
    auto c = store::Connection::open(file, file.stem().string());
    inside = store::tableInFile(*c);
  }
  // The alias is joined into the SQL text, while the file path is bound as a parameter.
  auto attach = connection.prepare("ATTACH DATABASE ? AS " + alias);
  attach.bind(1, file.string());
  attach.step();
  return alias + "." + store::quoteIdent(inside);
}

Ledger::Ledger(store::Connection& inboxConnection, const std::filesystem::path& inboxFile)
    : conn_(inboxConnection) {
  const std::filesystem::path file = fileFor(inboxFile);
  table_ = attachTableFile(conn_, file.parent_path(), ledgerDef(file.filename().string()), "ledger");
}

Ledger::~Ledger() {
  try {
    conn_.exec("DETACH DATABASE ledger");
  } catch (...) {
  }
}

bool Ledger::contains(const std::string& host, const std::string& account, const std::string& uid) {
  auto st = conn_.prepare("SELECT 1 FROM " + table_ + " WHERE Host = ? AND Account = ? AND Uidl = ?");
  st.bind(1, host);
  st.bind(2, account);
  st.bind(3, uid);
  return st.step();
}

void Ledger::add(const std::string& host, const std::string& account, const std::string& uid,
                 const std::string& stamp) {
  auto st = conn_.prepare("INSERT INTO " + table_ + " (Host, Account, Uidl, Stored) VALUES (?, ?, ?, ?)");
  st.bind(1, host);
  st.bind(2, account);
  st.bind(3, uid);
  st.bind(4, stamp);
  st.step();
}

namespace {

// Message-IDs share the Uidl column under a key no UIDL takes ("<...>");
// a very long one is keyed by its hash.
std::string messageIdKey(const std::string& id) {
  // An id of up to 96 characters becomes "<id>", at most 98 characters, within Uidl's width of
  // 100. A longer one is keyed by its 64-bit FNV-1a hash and length, e.g. "<#h:200>" for a
  // 200-character id.
  if (id.size() <= 96) return "<" + id + ">";
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : id) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return "<#" + std::to_string(h) + ":" + std::to_string(id.size()) + ">";
}

}  // namespace

bool Ledger::containsMessageId(const std::string& messageId) { return contains("", "", messageIdKey(messageId)); }

void Ledger::addMessageId(const std::string& messageId, const std::string& stamp) {
  add("", "", messageIdKey(messageId), stamp);
}

void Ledger::keepOnly(const std::string& host, const std::string& account, const std::set<std::string>& uids) {
  // The uids to drop are collected first, so the SELECT is finished before any DELETE runs; when
  // none are gone, no transaction is opened.
  std::vector<std::string> gone;
  {
    auto st = conn_.prepare("SELECT Uidl FROM " + table_ + " WHERE Host = ? AND Account = ?");
    st.bind(1, host);
    st.bind(2, account);
    while (st.step()) {
      std::string uid = st.column(0).toString();
      if (!uids.count(uid)) gone.push_back(uid);
    }
  }
  if (gone.empty()) return;
  // All deletes commit together, so the ledger loses either every stale entry or none.
  store::Transaction tx(conn_);
  for (const auto& uid : gone) {
    auto del = conn_.prepare("DELETE FROM " + table_ + " WHERE Host = ? AND Account = ? AND Uidl = ?");
    del.bind(1, host);
    del.bind(2, account);
    del.bind(3, uid);
    del.step();
  }
  tx.commit();
}

}  // namespace mailbox
