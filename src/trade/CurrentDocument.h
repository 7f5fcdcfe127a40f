// What the operations read about the current document.
#pragma once

#include <optional>
#include <string>

#include "data/TdmParceLink.h"

namespace trade {

// A field of the current header as it stands (an edit in progress counts);
// "" when the header table is closed or has no current row.
std::string headerValue(const data::TdmParceLink& dm, const char* field);

// "CQuo" or "COrd": the header file's name up to its first ".".
std::string tableBaseName(const data::TdmParceLink& dm);

// The category digit of a name picked or typed in the Append or Copy dialog:
// "" for a name outside the mode's list; nullopt, after "Category Empty ",
// for no name.
std::optional<std::string> pickedCategory(data::TdmParceLink& dm, const std::string& categoryName);

// Posts an edit in progress of the header and of the lines, so that what the
// operation reads from the files is what the user sees.
void postPendingEdits(data::TdmParceLink& dm);

}  // namespace trade
