// "SAVE to TPL": lines into the catalogue and the client items.
#include "trade/SaveToTemplate.h"

#include "data/OperationLock.h"
#include "trade/CurrentDocument.h"
#include "trade/ItemUpdate.h"

namespace trade {

namespace {

void saveToCatalogue(data::TdmParceLink& dm) {
  auto& line = dm.tblTransSub;
  auto& items = dm.tblCItem;
  const std::string itemNo = line.asString("I_ITEMNO");
  if (!items.locate("I_ItemNo", {itemNo})) {
    items.append();
    items.setString("I_ItemNo", itemNo);
    items.post();
  }
  items.edit();
  items.setString("I_ItemName", line.asString("I_ITEMNAME"));
  items.setString("I_Barcode", line.asString("I_BARCODE"));
  items.post();
}

void saveToClientItems(data::TdmParceLink& dm, bool asTemplate) {
  auto& line = dm.tblTransSub;
  auto& items = dm.tblClieItem;
  const std::string code = headerValue(dm, "I_CODE");
  const std::string itemNo = line.asString("I_ITEMNO");
  if (!items.locate("I_Code;I_ItemNo", {code, itemNo})) {
    items.append();
    items.setString("I_Code", code);
    items.setString("I_ItemNo", itemNo);
    items.post();
  }
  items.edit();
  const std::pair<const char*, const char*> copied[] = {
      {"I_ItemName", "I_ITEMNAME"}, {"I_Barcode", "I_BARCODE"},   {"TaxType", "TAXTYPE"},
      {"TaxRate", "TAXRATE"},       {"StdUnit", "STDUNIT"},       {"DiscPrice", "I_PRICE"},
      {"U_Code", "U_CODE"},         {"U_ItemNo", "U_ITEMNO"},     {"U_ItemName", "U_ITEMNAME"},
      {"U_Barcode", "U_BARCODE"},   {"PackUnit", "PackUnit"}};
  for (auto [to, from] : copied) items.setValue(to, line.value(from));
  if (asTemplate) {
    items.setValue("I_Qty", line.value("I_QTY"));
    items.setValue("I_Price", line.value("I_PRICE"));
    items.setString("Template", "Y");
  }
  items.post();
  // Views of the client's item list show the change at once.
  if (dm.dbisClieItem.active()) dm.dbisClieItem.refresh();
}

// Runs `save` on the current line or, from the first, on every line.
template <typename Save>
void eachLine(data::TdmParceLink& dm, bool all, Save save) {
  auto& line = dm.tblTransSub;
  if (!all) {
    save();
    return;
  }
  for (line.first(); !line.eof(); line.next()) save();
}

}  // namespace

bool saveToTemplate(data::TdmParceLink& dm, const SaveToTemplateChoice& choice) {
  using Target = SaveToTemplateChoice::Target;
  postPendingEdits(dm);
  auto& line = dm.tblTransSub;
  line.open();
  if (!choice.allLines && (line.isEmpty() || headerValue(dm, "I_NO").empty())) {
    dm.prompt().message(data::MsgKind::Information, kNoLine);
    return false;
  }
  data::OperationLock lock(dm.DataDir);
  dm.tblCItem.open();
  dm.tblClieItem.open();
  if (choice.target != Target::ClieItem) eachLine(dm, choice.allLines, [&] { saveToCatalogue(dm); });
  if (choice.target != Target::CItem) {
    eachLine(dm, choice.allLines, [&] { saveToClientItems(dm, choice.asTemplate); });
    dm.prompt().message(data::MsgKind::Information, kUpdateItemSuccess);
  }
  return true;
}

}  // namespace trade
