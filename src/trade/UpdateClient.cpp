// "Upd Client": the client record takes the current document's party data,
// terms and exchange settings.
#include "data/OperationLock.h"
#include "trade/ClientFields.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"

namespace trade {

bool updateClient(data::TdmParceLink& dm) {
  data::OperationLock lock(dm.DataDir);
  std::string code = headerValue(dm, "I_CODE");
  if (code.empty()) {
    dm.prompt().message(data::MsgKind::Information, kICodeEmpty);
    return false;
  }
  auto& c = dm.tblClient;
  c.open();
  editOrAppendClient(c, code);
  try {
    copyClientFields(dm.tblTrans, c, c);
    c.setString("I_CODE", code);
    c.post();
  } catch (...) {
    c.cancel();
    throw;
  }
  return true;
}

}  // namespace trade
