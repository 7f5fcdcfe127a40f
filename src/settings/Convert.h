// Data convert: the current trade document written into dBase or Paradox
// tables through the engine library, without windows. The convert dialog and
// parcelink-cli both run it.
#pragma once

#include <string>
#include <vector>

#include "data/Libraries.h"
#include "data/TdmParceLink.h"

namespace settings {

// The types a document converts to, as the settings rows of XTblini.DAT and
// the log name them.
inline constexpr const char* kDBase = "dBase";
inline constexpr const char* kParadox = "Paradox";
// The modes the dialog offers (any text is looked up as it is).
const std::vector<std::string>& convertModes();

// Converts the document tblTrans stands on (pending edits of header and lines
// are posted first): packs it into a new file in TmpConvert with the pack
// settings of XTblini.DAT for `type`, the header table and `mode`, logs that
// step in LSndRec.DAT (Action `type`, MAIL `mode`), unpacks the file with the
// matching unpack settings (both found in DBConvert), logs that step too, sets
// the header's PostFlag to "1" and says "Data Convert success.".
// When either step fails it says "Data Convert Fail!" and returns false; the
// header keeps its PostFlag, and a pack step that happened stays logged.
// The log rows and the mark are written in one commit after the unpack step,
// and a run killed between its pack step and that commit is finished by the
// next conversion (PendingConvert): the target never takes a document twice
// for one request. When that was the same request, it is all this call does.
bool convertDocument(data::TdmParceLink& dm, const data::Libraries& libraries, const std::string& type,
                     const std::string& mode);

}  // namespace settings
