// The checks the window's buttons share, and finding a document by number.
#include "trade/TradeOperations.h"

#include "trade/CurrentDocument.h"

namespace trade {

const char* const kICodeEmpty = "I_Code is Empty !\rPlease Enter I_Code First";

bool requireDocumentNumber(data::TdmParceLink& dm) {
  if (!headerValue(dm, "I_NO").empty()) return true;
  dm.prompt().message(data::MsgKind::Information, kICodeEmpty);
  return false;
}

bool locateDocument(data::TdmParceLink& dm, const std::string& number) {
  dm.tblTrans.open();
  return !number.empty() && dm.tblTrans.locate("I_NO", {number});
}

}  // namespace trade
