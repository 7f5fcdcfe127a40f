// The item append dialog ("Add Detail") without its window: the twelve edits
// as text, the two fills, and appending them as a line of the current
// document. The window shows these texts and hands back what was typed.
#pragma once

#include <optional>
#include <string>

#include "data/TdmParceLink.h"
#include "trade/ItemEdits.h"

namespace trade {

// The cleared dialog: texts empty, the seven numbers "0".
ItemEdits clearedItemEdits();

// Lists the items agreed with the current document's client in qryClieItem
// (what "Add Detail" does before the dialog shows).
void openDocumentClientItems(data::TdmParceLink& dm);

// "Confirm" of "ClieItemAdd": the client item `itemNo` of the current
// header's client, located in qryClieItem (which then stands on it). Prices
// and ratio: a price of 0 becomes list price x ratio; "Disc%" is price / list
// price as "0.00", "0.00" when either is 0. False, with `edits` unchanged and
// nothing said, when the client has no such item.
bool fillFromClientItem(data::TdmParceLink& dm, ItemEdits& edits, const std::string& itemNo);

// "Confirm" of "ItemAdd": the catalogue item `itemNo` (first row with that
// number) with the tax and prices of the client's item for it when there is
// one; without one the earlier prices stay, and an empty tax type comes from
// the header. The price is list price x ratio, "Disc%" price / list price as
// general text ("0" for a list price of 0). I_Qty is left alone. False with
// `edits` unchanged when the item is not in the catalogue (nothing said) or
// when ListPrice or DiscRatio hold no number (said, naming the edit).
bool fillFromCatalogue(data::TdmParceLink& dm, ItemEdits& edits, const std::string& itemNo);

// The bottom "Confirm": checks every value first (TaxRate and I_Qty numbers,
// I_Price a number or empty for 0, texts within their fields' widths, a tax
// type the recalculation knows, and every line of the document as the
// recalculation does), then in one commit draws a line number from
// GetI_Num.DAT, writes the line with its figures and recalculates the other
// lines and the header's sums ("ReCal Amt" with the line counted in). A kill
// leaves all of it or none. The partner fields come from the client's
// item of the same item number (empty when the client has none); for a
// document with a partner number, U_NUM is ReplyAdd + the line number and
// U_CODE, U_NO are the header's. Returns the new I_NUM with tblTransSub on
// the line; nullopt after a message, with nothing drawn or written.
std::optional<std::string> appendItemLine(data::TdmParceLink& dm, const ItemEdits& edits);

}  // namespace trade
