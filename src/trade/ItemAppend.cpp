// "Add Detail": filling the item append dialog and appending its line.
#include "trade/ItemAppend.h"

#include "data/OperationLock.h"
#include "master/MasterOperations.h"
#include "store/Batch.h"
#include "store/Constraints.h"
#include "store/TableFile.h"
#include "trade/Amounts.h"
#include "trade/CurrentDocument.h"
#include "trade/NumberText.h"
#include "trade/Recalculation.h"
#include "trade/TradeOperations.h"

namespace trade {

namespace {

// A field's value as a double: a real as it is, an integer converted, any other kind 0.
double realOf(const store::Value& v) {
  if (v.isReal()) return v.real();
  if (v.isInteger()) return double(v.integer());
  return 0;
}

std::string textOf(const store::Table& t, const char* field) { return t.asString(field); }
// A float field shown as general text.
std::string numberOf(const store::Table& t, const char* field) { return generalText(t.asFloat(field)); }

}  // namespace

ItemEdits clearedItemEdits() {
  ItemEdits e;
  e.taxRate = e.qty = e.disc = e.discPrice = e.discRatio = e.price = e.listPrice = "0";
  return e;
}

void openDocumentClientItems(data::TdmParceLink& dm) { master::openClientItems(dm, headerValue(dm, "I_CODE")); }

bool fillFromClientItem(data::TdmParceLink& dm, ItemEdits& edits, const std::string& itemNo) {
  const std::string code = headerValue(dm, "I_CODE");
  auto& q = dm.qryClieItem;
  // Opened only when not already active, so the list openDocumentClientItems opened is reused.
  if (!q.active()) master::openClientItems(dm, code);
  if (!q.locate("I_Code;I_ItemNo", {code, itemNo})) return false;

  ItemEdits e = edits;
  const double list = q.asFloat("ListPrice");
  const double ratio = q.asFloat("DiscRatio");
  e.itemNo = textOf(q, "I_ItemNo");
  e.itemName = textOf(q, "I_ItemName");
  e.barcode = textOf(q, "I_Barcode");
  e.taxType = textOf(q, "TaxType");
  e.stdUnit = textOf(q, "StdUnit");
  e.taxRate = numberOf(q, "TaxRate");
  e.qty = numberOf(q, "I_Qty");
  e.price = numberOf(q, "I_Price");
  e.listPrice = generalText(list);
  e.discRatio = generalText(ratio);
  // Example: list 200 and ratio 0.9 give a DiscPrice of 180.
  e.discPrice = generalText(list * ratio);
  // No agreed price of its own: the client's discount on the list price.
  double price = q.asFloat("I_Price");
  // Compares the formatted text, so only a price that generalText renders as "0" takes the
  // discounted list price.
  if (e.price == "0") {
    price = list * ratio;
    e.price = generalText(price);
  }
  // Example: list 200 and price 180 give Disc% "0.90"; a price or list price of "0" gives "0.00".
  e.disc = fixedText(e.price == "0" || e.listPrice == "0" ? 0 : price / list, 2);
  edits = e;
  return true;
}

bool fillFromCatalogue(data::TdmParceLink& dm, ItemEdits& edits, const std::string& itemNo) {
  const std::string code = headerValue(dm, "I_CODE");
  dm.tblCItem.open();
  if (!dm.tblCItem.locate("I_ItemNo", {itemNo})) return false;

  // Filled on a copy and assigned only at the end, so the ListPrice or DiscRatio refusal below
  // returns with edits as they were.
  ItemEdits e = edits;
  e.itemNo = dm.tblCItem.asString("I_ItemNo");
  e.itemName = dm.tblCItem.asString("I_ItemName");
  e.barcode = dm.tblCItem.asString("I_Barcode");
  dm.tblClieItem.open();
  auto& ci = dm.tblClieItem;
  if (ci.locate("I_Code;I_ItemNo", {code, itemNo})) {
    e.taxType = ci.asString("TaxType");
    e.taxRate = generalText(ci.asFloat("TaxRate"));
    e.listPrice = generalText(ci.asFloat("ListPrice"));
    e.discRatio = generalText(ci.asFloat("DiscRatio"));
    e.discPrice = generalText(ci.asFloat("DiscPrice"));
  }
  // No client item, or one without a tax type: the header's tax type and rate are used.
  if (e.taxType.empty()) {
    e.taxType = headerValue(dm, "TAXTYPE");
    // realOf reads TAXRATE whether it is held as a real or as an integer.
    e.taxRate = generalText(realOf(dm.tblTrans.value("TAXRATE")));
  }
  // Without a client item these are the texts the dialog already held, so they are parsed and may
  // be refused.
  auto list = numberFromText(e.listPrice);
  auto ratio = numberFromText(e.discRatio);
  if (!list || !ratio) {
    dm.prompt().message(data::MsgKind::Warning,
                        !list ? notANumber("ListPrice", e.listPrice) : notANumber("DiscRatio", e.discRatio));
    return false;
  }
  // Example: list 200 and ratio 0.85 give a price of 170 and Disc% 0.85.
  e.price = generalText(*list * *ratio);
  double price = *numberFromText(e.price);
  e.disc = *list == 0 ? "0" : generalText(price / *list);
  edits = e;
  return true;
}

std::optional<std::string> appendItemLine(data::TdmParceLink& dm, const ItemEdits& e) {
  auto& prompt = dm.prompt();
  if (headerValue(dm, "I_NO").empty()) {
    prompt.message(data::MsgKind::Information, kICodeEmpty);
    return std::nullopt;
  }
  // Every value is read before a number is drawn: a bad one leaves no trace.
  auto taxRate = numberFromText(e.taxRate);
  auto qty = numberFromText(e.qty);
  // An empty price edit stands for 0; any other text must parse.
  auto price = e.price.empty() ? std::optional<double>(0) : numberFromText(e.price);
  // The first bad value in the order TaxRate, I_Qty, I_Price is named together with its text.
  const char* bad = !taxRate ? "TaxRate" : !qty ? "I_Qty" : !price ? "I_Price" : nullptr;
  if (bad) {
    const std::string& text = !taxRate ? e.taxRate : !qty ? e.qty : e.price;
    prompt.message(data::MsgKind::Warning, notANumber(bad, text));
    return std::nullopt;
  }
  LineInput in;
  in.qty = *qty;
  in.price = *price;
  in.taxType = e.taxType;
  in.taxRate = *taxRate;
  // Refused before the lock is taken and before any line number is drawn.
  if (std::string problem = lineProblem(in); !problem.empty()) {
    prompt.message(data::MsgKind::Warning, "Item \"" + e.itemNo + "\": " + problem + ". Nothing was appended.");
    return std::nullopt;
  }
  // The lock covers posting, the width checks, the recalculation and the commit.
  data::OperationLock lock(dm.DataDir);
  postPendingEdits(dm);
  auto& sub = dm.tblTransSub;
  sub.open();
  // Every text is checked against its line field's width before anything is drawn.
  for (auto [field, text] : {std::pair{"I_ITEMNO", &e.itemNo}, {"I_ITEMNAME", &e.itemName},
                             {"I_BARCODE", &e.barcode}, {"TAXTYPE", &e.taxType}, {"STDUNIT", &e.stdUnit}})
    store::checkWidth(sub.def(), field, *text);

  // The partner's names for the item are those agreed for this very item.
  const std::string code = headerValue(dm, "I_CODE");
  auto& q = dm.qryClieItem;
  if (!q.active()) master::openClientItems(dm, code);
  // agreed is false when the client has no item of this number; the partner fields are then empty.
  bool agreed = q.locate("I_Code;I_ItemNo", {code, e.itemNo});
  auto partner = [&](const char* field) { return agreed ? q.asString(field) : std::string(); };
  const std::string uNo = headerValue(dm, "U_NO");

  const std::string docNo = headerValue(dm, "I_NO");
  // figures holds this line with the document's other lines, and compute checks them all before
  // anything is written, adding the given text to its refusal.
  Recalculation figures(dm, false);
  figures.add(e.itemNo, in);
  if (!figures.compute("Nothing was appended.")) return std::nullopt;
  const LineFigures& f = figures.addedFigures();
  // Without a partner number U_CODE is the client item's U_Code; with one it is the header's
  // U_CODE.
  store::Fields line = {
      {"I_NO", docNo},          {"I_CODE", code},          {"I_ITEMNO", e.itemNo},
      {"I_ITEMNAME", e.itemName}, {"I_BARCODE", e.barcode}, {"TAXTYPE", e.taxType},
      {"TAXRATE", *taxRate},    {"STDUNIT", e.stdUnit},    {"I_QTY", *qty},
      {"I_PRICE", *price},      {"PACKQTY", f.packQty},    {"STKQTY", f.stkQty},
      {"I_AMT", f.amt},         {"I_TOTAMT", f.totAmt},    {"I_SALAMT", f.salAmt},
      {"I_TAXAMT", f.taxAmt},   {"U_CODE", uNo.empty() ? partner("U_Code") : headerValue(dm, "U_CODE")},
      {"U_ITEMNO", partner("U_ItemNo")}, {"U_ITEMNAME", partner("U_ItemName")}, {"U_BARCODE", partner("U_BarCode")}};

  // The line's number, the line with its figures and the header's sums in one
  // commit: a kill leaves all of them or none.
  std::string number;
  {
    store::Batch w(sub.filePath());
    w.attach("header", dm.tblTrans.filePath());
    w.attach("lineNo", store::resolveFile(dm.DataDir, "GetI_Num.DAT"));
    w.run([&] {
      // The line number is drawn inside the commit, so a throw draws none.
      number = store::formatInteger(w.insert("lineNo", {}));
      store::Fields row = line;
      row.emplace_back("I_NUM", number);
      if (!uNo.empty()) {
        // Example: ReplyAdd "R" and line number 57 give U_NUM "R57"; U_NO, too, is set only for a
        // document with a partner number.
        row.emplace_back("U_NUM", dm.systemValues.value("ReplyAdd") + number);
        row.emplace_back("U_NO", uNo);
      }
      store::crashPoint("append:line");
      w.insert("main", row);
      // Writes the recalculated line figures into "main" and the sums into "header" within the
      // same commit.
      figures.write(w, "main", "header");
    });
  }
  // Both tables are refreshed to show what the commit wrote, then tblTransSub moves to the new
  // line by its I_NUM.
  dm.tblTrans.refresh();
  sub.refresh();
  sub.locate("I_NUM", {number});
  return number;
}

}  // namespace trade
