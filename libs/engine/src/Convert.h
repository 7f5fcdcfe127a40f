// Writing a document into dBase or Paradox files (the data convert targets).
#pragma once

#include "Document.h"
#include "Settings.h"

namespace engine {

// Applies the settings' Mode with the document's rows to the target files in
// settings.folder: <header table>.dbf/.db and <line table>.dbf/.db. Each file
// is rewritten whole under a temporary name and renamed into place. Throws
// Failure.
void convertDocument(const Document& doc, const Settings& settings);

}  // namespace engine
