/*
 * Shared helpers on the current document: a guarded read of a header field, the header file's base
 * name, and posting of pending edits.
 */
#include "trade/CurrentDocument.h"

namespace trade {

std::string headerValue(const data::TdmParceLink& dm, const char* field) {
  const auto& t = dm.tblTrans;
  if (!t.active() || (t.isEmpty() && t.state() != store::State::Insert)) return {};
  return t.asString(field);
}

std::string tableBaseName(const data::TdmParceLink& dm) {
  const std::string& name = dm.tblTrans.tableName();
  // Without a dot, find gives npos and the whole name is kept.
  return name.substr(0, name.find('.'));
}

void postPendingEdits(data::TdmParceLink& dm) {
  if (dm.tblTrans.active()) dm.tblTrans.checkBrowseMode();
  if (dm.tblTransSub.active()) dm.tblTransSub.checkBrowseMode();
}

}  // namespace trade
