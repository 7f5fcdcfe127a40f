// The item update dialog ("Updat Detail") without its window: the edits of
// the current line and of its client item, and writing them back.
#pragma once

#include <optional>
#include <string>

#include "data/TdmParceLink.h"
#include "trade/ItemEdits.h"

namespace trade {

// Said by "Confirm" (and by the commands) when the document has no line.
extern const char* const kNoLine;

// The edits of tblTransSub's current line (ListPrice, DiscRatio, DiscPrice and
// Disc% show the client item and are never written to the line), and of the client item of the
// header's I_CODE and the line's item number when the item number is not
// empty and there is one: "Disc%" is price / list price as "0.00", "0.00"
// when the list price or the discounted price is 0. Without a client item
// the four stay empty. nullopt when the document has no line.
std::optional<ItemEdits> lineEdits(data::TdmParceLink& dm);

// "Confirm": writes the edits into the current line and recalculates the
// document. A price of exactly "0" is taken as Disc% x ListPrice. Every
// number is read, and the line's figures checked as the recalculation
// would, before anything is written: a bad one is named in a message and
// nothing changes. Refuses with kNoLine on a document without lines.
bool confirmLineEdits(data::TdmParceLink& dm, const ItemEdits& edits);

// "Exit": drops a pending change of the current line.
void cancelLineEdits(data::TdmParceLink& dm);

}  // namespace trade
