// The client item dialogs' rules and the client item query.
#include "data/OperationLock.h"
#include "master/MasterOperations.h"

namespace master {

bool appendClientItem(data::TdmParceLink& dm, const std::string& typedItemNo) {
  store::Table& items = dm.dbisClieItem;
  const std::string code = dm.tblClient.asString("I_CODE");
  // The row takes its number, name and bar code from the catalogue: without
  // a catalogue row there is nothing true to add (an empty number would add
  // the current catalogue row under no name).
  if (typedItemNo.find_first_not_of(' ') == std::string::npos) {
    dm.prompt().message(data::MsgKind::Information, kNoItemNo);
    return false;
  }
  if (!dm.tblCItem.active() || dm.tblCItem.lookup("I_ItemNo", {typedItemNo}, "I_ItemNo").isNull()) {
    dm.prompt().message(data::MsgKind::Information, std::string(kUnknownItemNo) + typedItemNo);
    return false;
  }
  data::OperationLock lock(dm.DataDir);
  // The list shows only this client's rows, so a locate on it is the
  // client's own pair.
  if (!items.lookup("I_Code;I_ItemNo", {code, typedItemNo}, "I_Code").isNull() ||
      !items.lookup("I_Code;I_ItemNo", {code, typedItemNo}, "I_ItemNo").isNull()) {
    dm.prompt().message(data::MsgKind::Information, kItemExists);
    return false;
  }
  items.append();
  items.setString("I_Code", code);
  // The typed number, not the catalogue's current row: the two differ when
  // the number was typed rather than picked.
  items.setString("I_ItemNo", typedItemNo);
  items.post();
  items.edit();
  items.setValue("I_ItemName", dm.tblCItem.lookup("I_ItemNo", {typedItemNo}, "I_ItemName"));
  items.setValue("I_Barcode", dm.tblCItem.lookup("I_ItemNo", {typedItemNo}, "I_Barcode"));
  items.post();
  auto added = items.bookmark();
  items.refresh();
  if (items.bookmarkValid(added)) items.gotoBookmark(added);
  return true;
}

bool confirmClientItem(data::TdmParceLink& dm) {
  store::Table& t = dm.dbisClieItem;
  if (!t.active() || (t.state() == store::State::Browse && t.isEmpty())) {
    dm.prompt().message(data::MsgKind::Warning, kNoClientItem);
    return false;
  }
  data::OperationLock lock(dm.DataDir);
  if (t.state() == store::State::Browse) t.edit();
  if (!t.asString("Template").empty()) t.setString("Template", "Y");
  const std::string unit = t.asString("StdUnit");
  if (t.asString("StkUnit").empty()) t.setString("StkUnit", unit);
  if (t.asString("PackUnit").empty()) t.setString("PackUnit", unit);
  if (t.isNull("StkRatio")) t.setFloat("StkRatio", 1);
  if (t.isNull("PackRatio")) t.setFloat("PackRatio", 1);
  t.post();
  return true;
}

void openClientItems(data::TdmParceLink& dm, const std::string& clientCode) {
  dm.qryClieItem.close();
  dm.qryClieItem.setParam("Code", clientCode);
  dm.qryClieItem.open();
}

}  // namespace master

#include <cfenv>
#include <cmath>

namespace master {

bool lowStock(double stockQty) {
  // nearbyint rounds as the current mode says; the default is to the even neighbour.
  return std::nearbyint(stockQty) < 50;
}

}  // namespace master
