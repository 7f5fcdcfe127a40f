// "COPY fm TPL" without its dialog: lines from the client's template items,
// and the item data of lines refreshed from the client's items.
#pragma once

#include <optional>

#include "data/TdmParceLink.h"

namespace trade {

inline constexpr const char* kNoThisItem = "No this Item";

// "Copy": appends one line per client item of the header's I_CODE whose
// Template is "y" or "Y", in I_ItemNo order, with its item data, quantity
// and price, PackUnit and partner item names; U_CODE and U_NO from the
// header, and for a document with a partner number U_NUM = ReplyAdd + the
// line number. Line numbers and lines are written in one commit. Returns how
// many lines were added; nullopt (kICodeEmpty said) without a document.
std::optional<int> copyFromTemplate(data::TdmParceLink& dm);

// "Get": refreshes item number, name, bar code, tax type and rate, unit and
// PackUnit of the current line (allLines false) or of every line from the
// client's item of the same item number; quantities, prices and partner
// fields stay. A line whose item the client has not says kNoThisItem, stays
// as it is, and the pass goes on. The refreshed lines are written in one
// commit. Returns how many lines were refreshed; nullopt after a refusal
// (no document: kICodeEmpty; "1 ClieItem" without a line: kNoLine).
std::optional<int> refreshFromTemplate(data::TdmParceLink& dm, bool allLines);

}  // namespace trade
