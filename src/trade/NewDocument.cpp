// "Confirm" of the Append dialog: a new document for a client.
#include "data/OperationLock.h"
#include "data/Stamp.h"
#include "store/Constraints.h"
#include "trade/ClientFields.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"

namespace trade {

std::vector<std::string> categoryNames(const data::TdmParceLink& dm) {
  return {dm.categoryText("1"), dm.categoryText("2"), dm.categoryText("3")};
}

std::optional<std::string> pickedCategory(data::TdmParceLink& dm, const std::string& categoryName) {
  if (categoryName.empty()) {
    dm.prompt().message(data::MsgKind::Information, "Category Empty ");
    return std::nullopt;
  }
  std::string category;
  auto names = categoryNames(dm);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == categoryName) category = std::to_string(i + 1);
  return category;
}

std::optional<std::string> appendDocument(data::TdmParceLink& dm, const std::string& clientCode,
                                          const std::string& categoryName) {
  data::OperationLock lock(dm.DataDir);
  auto& prompt = dm.prompt();
  auto picked = pickedCategory(dm, categoryName);
  if (!picked) return std::nullopt;
  const std::string category = *picked;

  // A typed code longer than the field would be cut into another client's.
  dm.tblTrans.open();
  store::checkWidth(dm.tblTrans.def(), "I_CODE", clientCode);

  // An empty code is taken as "no client yet": the document gets no client
  // data rather than that of whichever client row happens to be current.
  bool known = false;
  if (!clientCode.empty()) {
    dm.tblClient.open();
    known = dm.tblClient.locate("I_CODE", {clientCode});
    if (!known && !prompt.askYesNo("New I_Code , Append ", data::MsgKind::Warning)) return std::nullopt;
  }

  std::string number = dm.nextDocumentNumber();
  auto& h = dm.tblTrans;
  h.open();
  h.append();
  try {
    // One post, so that a document never exists without the client data it
    // was made with.
    if (known) copyClientFields(dm.tblClient, h, dm.tblClient);
    h.setString("CATEGORY", category);
    h.setString("I_NO", number);
    h.setDate("I_DATE", data::localToday());
    h.setString("I_CODE", clientCode);
    h.post();
  } catch (...) {
    h.cancel();
    throw;
  }
  return number;
}

}  // namespace trade
