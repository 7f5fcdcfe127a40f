// The fields a client record and a document header share: a new document
// takes them from the client, "Upd Client" gives them back.
#pragma once

#include <string>

#include "store/Table.h"

namespace trade {

// Sets every field of `to` (in edit or insert mode) that has a namesake in
// the client record, other than DiscRatio, from `from`'s current row. Names
// match without regard to case; widths are `to`'s.
void copyClientFields(const store::Table& from, store::Table& to, const store::Table& client);

// "Upd Client" writes into the client whose I_CODE is `code`: `clients` (open)
// goes into edit on it, or appends a new row when there is none, so that a
// new client is made and filled in one post.
void editOrAppendClient(store::Table& clients, const std::string& code);

}  // namespace trade
