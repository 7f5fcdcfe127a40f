// Moving documents between the table files and exchange documents.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace store {
class Connection;
}

#include "Document.h"
#include "Settings.h"

namespace engine {

// Reads the document `number` from the tables the pack settings name (by
// default the sales, then the purchase tables). Throws Failure when absent.
Document readDocument(const std::string& number, const Settings& settings);

struct LoadOutcome {
  std::string number;    // the own document the load wrote
  bool already = false;  // an earlier load under the same key wrote it; nothing changed now
};

// A partner's new document, sides exchanged, under a number drawn from
// GetI_No.DAT. One transaction, which also records `key` (when not empty) in
// the load ledger; a key recorded before loads nothing and says so.
LoadOutcome loadNew(const Document& doc, const Settings& settings, const std::string& key = {});

// A partner's reply into the own document the file names in U_NO, exactly
// once per `key` as loadNew.
LoadOutcome loadReply(const Document& doc, const Settings& settings, const std::string& key = {});

// Loads that commit together. The table files they write are attached to one
// connection before its transaction begins (SQLite attaches nothing inside
// one); a group of loads then costs the syncs of one commit, not one each.
class LoadSession {
 public:
  LoadSession();
  ~LoadSession();
  LoadSession(const LoadSession&) = delete;
  LoadSession& operator=(const LoadSession&) = delete;

  // Attaches what a load of `doc` (a new document, else a reply) by
  // `settings` writes, with the ledger when `keyed`. False, attaching
  // nothing, when the connection cannot take that many more files: the load
  // belongs to another session then. Throws as the load would for a document
  // without its number, for settings naming no tables, and for a missing or
  // wrong table file.
  bool prepare(bool isNew, const Document& doc, const Settings& settings, bool keyed);
  // The connection of the prepared files; nullptr before the first prepare().
  store::Connection* connection();

  // Inside a transaction of connection(), for a document prepared before;
  // as the free functions below, without their own transaction.
  LoadOutcome loadNew(const Document& doc, const Settings& settings, const std::string& key);
  // `bound`: the own document the host tied the mail to (by its sender);
  // the reply is refused (Failure) when its file names another document or
  // carries other codes (I_CODE, U_CODE) than that document's.
  LoadOutcome loadReply(const Document& doc, const Settings& settings, const std::string& key,
                        const std::optional<std::string>& bound);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The document an earlier load under `key` wrote, if any (read before the
// exchange file is even opened: it may be gone since).
std::optional<std::string> loadedUnder(const std::string& key, const Settings& settings);

// Writes `content` to `path` under a temporary name and renames it into place.
void writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace engine
