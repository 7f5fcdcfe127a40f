// Moving documents between the table files and exchange documents.
#pragma once

#include <optional>
#include <string>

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

// The document an earlier load under `key` wrote, if any (read before the
// exchange file is even opened: it may be gone since).
std::optional<std::string> loadedUnder(const std::string& key, const Settings& settings);

// Writes `content` to `path` under a temporary name and renames it into place.
void writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace engine
