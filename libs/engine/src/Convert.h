// Writing a document into dBase or Paradox files (the data convert targets).
#pragma once

#include <string>

#include "Document.h"
#include "Settings.h"

namespace engine {

// Applies the settings' Mode with the document's rows to the target files in
// settings.folder: <header table>.dbf/.db and <line table>.dbf/.db. Both
// files are rewritten whole under temporary names and take their places
// together (TargetFolder). With a `key` that an earlier conversion into the
// folder was made under, nothing is written and false is returned. Throws
// Failure.
bool convertDocument(const Document& doc, const Settings& settings, const std::string& key = "");

}  // namespace engine
