// Whether a record went to the out-box before. The partner loads every mail
// it gets, so a second "Send Mail" of an unchanged order becomes a second
// order there: the user is asked first (a changed record may well go again).
#pragma once

#include <optional>
#include <string>

#include "data/TdmParceLink.h"

namespace trade {

// The question to ask before queuing record `number` of `table` ("CQuo",
// "COrd", "MailRegu", as the out-box row's Table names it) again: its mail
// still waits in the out-box, or its log holds an earlier send. nullopt when
// it never went.
std::optional<std::string> sendAgainQuestion(const std::string& dataDir, const std::string& table,
                                             const std::string& number);

// Asks that question when there is one; false when the user says No (the
// command line says No unless --yes is given).
bool confirmSendAgain(data::TdmParceLink& dm, const std::string& table, const std::string& number);

}  // namespace trade
