// What the registered mail operations share about the current entry.
#pragma once

#include <string>

#include "data/TdmParceLink.h"

namespace regmail {

// A field of the current entry as it stands (an edit in progress counts);
// "" when the table is closed or empty.
std::string entryValue(const data::TdmParceLink& dm, const char* field);

// False, after the plain message kICodeEmpty, when `field` of the entry is empty.
bool requireCode(data::TdmParceLink& dm, const char* field);

// The first path of an I_ATTACH text naming no readable file; "" when all can be read.
std::string unreadableAttachment(const std::string& attach);

}  // namespace regmail
