// "Updat Detail": the current line's item data, shown beside the client's
// terms for the item, and written back.
#include "trade/ItemUpdate.h"

#include "data/OperationLock.h"
#include "store/Constraints.h"
#include "trade/Amounts.h"
#include "trade/CurrentDocument.h"
#include "trade/NumberText.h"
#include "trade/TradeOperations.h"

namespace trade {

// The refusal for line operations on a document without a line; refreshFromTemplate uses it too.
const char* const kNoLine = "The document has no lines.";

namespace {

bool hasLine(const data::TdmParceLink& dm) {
  const auto& sub = dm.tblTransSub;
  // A line exists when the lines table is open with a row or an insert in progress, and the header
  // has a number.
  return sub.active() && (!sub.isEmpty() || sub.state() == store::State::Insert) && !headerValue(dm, "I_NO").empty();
}

}  // namespace

std::optional<ItemEdits> lineEdits(data::TdmParceLink& dm) {
  if (!hasLine(dm)) return std::nullopt;
  const auto& l = dm.tblTransSub;
  ItemEdits e;
  e.itemNo = l.asString("I_ITEMNO");
  e.itemName = l.asString("I_ITEMNAME");
  e.barcode = l.asString("I_BARCODE");
  e.taxType = l.asString("TAXTYPE");
  e.taxRate = generalText(l.asFloat("TAXRATE"));
  e.stdUnit = l.asString("STDUNIT");
  e.qty = generalText(l.asFloat("I_QTY"));
  e.price = generalText(l.asFloat("I_PRICE"));
  // A line without an item number shows only its own fields; the client's price edits stay empty.
  if (e.itemNo.empty()) return e;
  dm.tblClieItem.open();
  auto& ci = dm.tblClieItem;
  const std::string code = headerValue(dm, "I_CODE");
  // The client has no such item: the price edits stay empty.
  if (ci.lookup("I_Code;I_ItemNo", {code, e.itemNo}, "I_ItemNo").isNull()) return e;
  ci.locate("I_Code;I_ItemNo", {code, e.itemNo});
  const double list = ci.asFloat("ListPrice"), ratio = ci.asFloat("DiscRatio"), discPrice = ci.asFloat("DiscPrice");
  const double price = *numberFromText(e.price);
  e.listPrice = generalText(list);
  e.discRatio = generalText(ratio);
  e.discPrice = generalText(discPrice);
  // Example: list 200, discount price 170 and line price 180 give Disc% "0.90"; a list or discount
  // price of 0 gives "0.00".
  e.disc = fixedText(list == 0 || discPrice == 0 ? 0 : price / list, 2);
  return e;
}

bool confirmLineEdits(data::TdmParceLink& dm, const ItemEdits& e) {
  auto& prompt = dm.prompt();
  if (!hasLine(dm)) {
    prompt.message(data::MsgKind::Information, kNoLine);
    return false;
  }
  auto refuse = [&](const char* edit, const std::string& text) {
    prompt.message(data::MsgKind::Warning, notANumber(edit, text));
    return false;
  };
  // Checked in the order TaxRate, I_Qty, then the price; the first failure is named and nothing is
  // written.
  auto taxRate = numberFromText(e.taxRate);
  if (!taxRate) return refuse("TaxRate", e.taxRate);
  auto qty = numberFromText(e.qty);
  if (!qty) return refuse("I_Qty", e.qty);
  double price = 0;
  // Only the very text "0" asks for the client's price: 0.0 is a price of 0.
  if (e.price == "0") {
    auto disc = numberFromText(e.disc);
    if (!disc) return refuse("Disc%", e.disc);
    auto list = numberFromText(e.listPrice);
    if (!list) return refuse("ListPrice", e.listPrice);
    // Example: Disc% 0.85 and list 200 give a price of 170.
    price = *disc * *list;
  } else {
    auto typed = numberFromText(e.price);
    if (!typed) return refuse("I_Price", e.price);
    price = *typed;
  }
  LineInput in;
  in.qty = *qty;
  in.price = price;
  in.taxType = e.taxType;
  in.taxRate = *taxRate;
  // The same check as on append, made before the lock and before any write.
  if (std::string problem = lineProblem(in); !problem.empty()) {
    prompt.message(data::MsgKind::Warning, "Item \"" + e.itemNo + "\": " + problem + ". Nothing was changed.");
    return false;
  }
  auto& sub = dm.tblTransSub;
  for (auto [field, text] : {std::pair{"I_ITEMNO", &e.itemNo}, {"I_ITEMNAME", &e.itemName},
                             {"I_BARCODE", &e.barcode}, {"TAXTYPE", &e.taxType}, {"STDUNIT", &e.stdUnit}})
    store::checkWidth(sub.def(), field, *text);

  data::OperationLock lock(dm.DataDir);
  // A row already in edit or insert takes the fields as it stands.
  if (sub.state() == store::State::Browse) sub.edit();
  try {
    sub.setString("I_ITEMNO", e.itemNo);
    sub.setString("I_ITEMNAME", e.itemName);
    sub.setString("I_BARCODE", e.barcode);
    sub.setString("TAXTYPE", e.taxType);
    sub.setString("STDUNIT", e.stdUnit);
    sub.setFloat("TAXRATE", *taxRate);
    sub.setFloat("I_QTY", *qty);
    sub.setFloat("I_PRICE", price);
    sub.post();
  } catch (...) {
    sub.cancel();
    throw;
  }
  // The document's amounts are recomputed after the post, and that result is what the confirm
  // returns.
  return recalculateAmounts(dm);
}

void cancelLineEdits(data::TdmParceLink& dm) {
  // Discards an unposted edit or insert of the current line; a browsing or closed table is left
  // alone.
  if (dm.tblTransSub.active() && dm.tblTransSub.state() != store::State::Browse) dm.tblTransSub.cancel();
}

}  // namespace trade
