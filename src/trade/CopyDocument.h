// "Copy" of the trade document window without its dialog: a new document of
// the same mode made from the current one under another category.
#pragma once

#include <optional>
#include <string>

#include "data/TdmParceLink.h"

namespace trade {

// "Confirm" of the Copy dialog. Refuses an empty header I_CODE (kICodeEmpty)
// and an empty category ("Category Empty "); a name outside the mode's list
// gives an empty CATEGORY. Draws the document number and one line number per
// line and writes the header and all its lines in one commit: the party
// fields, the terms, OUTMODE, REPLY, MAIL "New", I_DATE today, I_REFNO =
// I_TRANNO when the category goes up by exactly one step (a category that is
// no number never does); lines keep item, tax, unit, quantity, price,
// PackUnit and the partner's item names, and carry no amounts. The header's
// post rule does not run for the copy. Returns the new I_NO with tblTrans on
// it; nullopt after a message, with nothing drawn or written.
std::optional<std::string> copyDocument(data::TdmParceLink& dm, const std::string& categoryName);

}  // namespace trade
