// The fields a client record and a document header share: a new document
// takes them from the client, "Upd Client" gives them back.
#pragma once

#include "store/Table.h"

namespace trade {

// Sets every field of `to` (in edit or insert mode) that has a namesake in
// the client record, other than DiscRatio, from `from`'s current row. Names
// match without regard to case; widths are `to`'s.
void copyClientFields(const store::Table& from, store::Table& to, const store::Table& client);

}  // namespace trade
