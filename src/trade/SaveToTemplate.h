// "SAVE to TPL" without its window: a document's lines written back into the
// item catalogue and the client's items.
#pragma once

#include "data/TdmParceLink.h"

namespace trade {

struct SaveToTemplateChoice {
  enum class Target { CItem, ClieItem, Both } target = Target::Both;
  bool allLines = false;      // "All Item"; else the current line ("1 Item")
  bool asTemplate = true;     // "Save As Transaction Template" "True"
};

inline constexpr const char* kUpdateItemSuccess = "Update Item Success";

// "Confirm": the catalogue pass (every line first, when both are chosen),
// then the client item pass, which ends with kUpdateItemSuccess. A missing
// catalogue row or client item is created. The catalogue takes name and bar
// code; the client item name, bar code, tax, unit, DiscPrice (the line's
// price), the partner fields and PackUnit, and with asTemplate also I_Qty,
// I_Price and Template "Y". A field the line leaves empty is not written, so
// a stored value is never blanked. Every catalogue row and client item is written
// in one commit, so a kill leaves all of them or none; a line with the same
// item number as an earlier one overwrites what that one wrote. "1 Item" on
// a document without lines refuses with kNoLine and saves nothing.
bool saveToTemplate(data::TdmParceLink& dm, const SaveToTemplateChoice& choice);

}  // namespace trade
