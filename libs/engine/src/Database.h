// Moving documents between the table files and exchange documents.
#pragma once

#include <string>

#include "Document.h"
#include "Settings.h"

namespace engine {

// Reads the document `number` from the tables the pack settings name (by
// default the sales, then the purchase tables). Throws Failure when absent.
Document readDocument(const std::string& number, const Settings& settings);

// A partner's new document, sides exchanged, under a number drawn from
// GetI_No.DAT; returns that number. One transaction.
std::string loadNew(const Document& doc, const Settings& settings);

// A partner's reply into the own document the file names in U_NO. One
// transaction.
void loadReply(const Document& doc, const Settings& settings);

// Writes `content` to `path` under a temporary name and renames it into place.
void writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace engine
