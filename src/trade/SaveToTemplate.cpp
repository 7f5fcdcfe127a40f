// "SAVE to TPL": lines into the catalogue and the client items, in one commit.
#include "trade/SaveToTemplate.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "data/OperationLock.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"
#include "trade/ItemUpdate.h"

namespace trade {

namespace {

// Client item field <- line field.
const std::pair<const char*, const char*> kCopied[] = {
    {"I_ItemName", "I_ITEMNAME"}, {"I_Barcode", "I_BARCODE"},   {"TaxType", "TAXTYPE"},
    {"TaxRate", "TAXRATE"},       {"StdUnit", "STDUNIT"},       {"DiscPrice", "I_PRICE"},
    {"U_Code", "U_CODE"},         {"U_ItemNo", "U_ITEMNO"},     {"U_ItemName", "U_ITEMNAME"},
    {"U_Barcode", "U_BARCODE"},   {"PackUnit", "PackUnit"}};

struct Line {
  std::string itemNo;
  store::Fields catalogue, client;
};

// Only what the line carries: a line without, say, a pack unit must not blank
// the one the client item already has.
void keepCarried(store::Fields& fields) {
  std::erase_if(fields, [](const auto& f) { return f.second.toString().empty(); });
}

Line readLine(const store::Table& line, bool asTemplate) {
  Line l;
  l.itemNo = line.asString("I_ITEMNO");
  l.catalogue = {{"I_ItemName", line.value("I_ITEMNAME")}, {"I_Barcode", line.value("I_BARCODE")}};
  for (auto [to, from] : kCopied) l.client.emplace_back(to, line.value(from));
  if (asTemplate) {
    l.client.emplace_back("I_Qty", line.value("I_QTY"));
    l.client.emplace_back("I_Price", line.value("I_PRICE"));
    l.client.emplace_back("Template", "Y");
  }
  keepCarried(l.catalogue);
  keepCarried(l.client);
  return l;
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
  const bool toCatalogue = choice.target != Target::ClieItem, toClient = choice.target != Target::CItem;
  auto& items = dm.tblCItem;
  auto& clientItems = dm.tblClieItem;
  items.open();
  clientItems.open();
  const std::string code = headerValue(dm, "I_CODE");

  // Every line is read, and every row it goes to found, before the commit.
  std::vector<Line> lines;
  if (choice.allLines)
    for (line.first(); !line.eof(); line.next()) lines.push_back(readLine(line, choice.asTemplate));
  else
    lines.push_back(readLine(line, choice.asTemplate));
  // The row of each item number: found now (the first row, as a search from
  // the top finds it) or made in the commit; a number seen again takes the
  // same row, so the later line's data wins.
  std::map<std::string, std::optional<std::int64_t>> catalogueRows, clientRows;
  for (const Line& l : lines) {
    if (toCatalogue && !catalogueRows.count(l.itemNo) && items.locate("I_ItemNo", {l.itemNo}))
      catalogueRows[l.itemNo] = items.currentRowid();
    if (toClient && !clientRows.count(l.itemNo) && clientItems.locate("I_Code;I_ItemNo", {code, l.itemNo}))
      clientRows[l.itemNo] = clientItems.currentRowid();
  }

  // One commit for both files: a kill leaves all of the catalogue rows and
  // client items or none of them.
  {
    store::Batch w(items.filePath());
    w.attach("client", clientItems.filePath());
    w.run([&] {
      if (toCatalogue)
        for (const Line& l : lines) {
          auto& row = catalogueRows[l.itemNo];
          if (!row) row = w.insert("main", {{"I_ItemNo", l.itemNo}});
          if (!l.catalogue.empty()) w.update("main", *row, l.catalogue);
          store::crashPoint("template:row");
        }
      if (toClient)
        for (const Line& l : lines) {
          auto& row = clientRows[l.itemNo];
          if (!row) row = w.insert("client", {{"I_Code", code}, {"I_ItemNo", l.itemNo}});
          if (!l.client.empty()) w.update("client", *row, l.client);
          store::crashPoint("template:row");
        }
    });
  }
  items.refresh();
  clientItems.refresh();
  // Views of the client's item list show the change at once.
  if (toClient && dm.dbisClieItem.active()) dm.dbisClieItem.refresh();
  if (toClient) dm.prompt().message(data::MsgKind::Information, kUpdateItemSuccess);
  return true;
}

}  // namespace trade
