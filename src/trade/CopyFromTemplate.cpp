// "COPY fm TPL": template copy and template refresh.
#include "trade/CopyFromTemplate.h"

#include <cctype>

#include "data/OperationLock.h"
#include "master/MasterOperations.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"
#include "trade/ItemUpdate.h"
#include "trade/TradeOperations.h"

namespace trade {

namespace {

// Client item field -> line field, for both the copy and the refresh.
const std::pair<const char*, const char*> kItemFields[] = {
    {"I_ItemNo", "I_ITEMNO"}, {"I_ItemName", "I_ITEMNAME"}, {"I_Barcode", "I_BARCODE"}, {"TaxType", "TAXTYPE"},
    {"TaxRate", "TAXRATE"},   {"StdUnit", "STDUNIT"},       {"PackUnit", "PackUnit"}};
// Fields only the copy takes; the refresh leaves quantity, price and partner names as they are.
const std::pair<const char*, const char*> kTemplateOnly[] = {{"I_Qty", "I_QTY"},
                                                             {"I_Price", "I_PRICE"},
                                                             {"U_ItemNo", "U_ITEMNO"},
                                                             {"U_ItemName", "U_ITEMNAME"},
                                                             {"U_Barcode", "U_BARCODE"}};

// Only the single character y or Y marks a template item; "Yes" or "" do not.
bool isTemplate(const std::string& mark) { return mark.size() == 1 && std::toupper((unsigned char)mark[0]) == 'Y'; }

}  // namespace

std::optional<int> copyFromTemplate(data::TdmParceLink& dm) {
  postPendingEdits(dm);
  if (!requireDocumentNumber(dm)) return std::nullopt;
  data::OperationLock lock(dm.DataDir);
  const std::string code = headerValue(dm, "I_CODE");
  const std::string number = headerValue(dm, "I_NO");
  const std::string uNo = headerValue(dm, "U_NO");
  const std::string uCode = headerValue(dm, "U_CODE");
  // ReplyAdd is the prefix of U_NUM, read once before any line number is drawn.
  const std::string replyAdd = dm.systemValues.value("ReplyAdd");

  // The loop below walks qryClieItem from its first row and stops at the first row of another
  // I_Code.
  master::openClientItems(dm, code);
  auto& q = dm.qryClieItem;
  std::vector<store::Fields> lines;
  for (q.first(); !q.eof() && q.asString("I_Code") == code; q.next()) {
    if (!isTemplate(q.asString("Template"))) continue;
    // Each line starts with the header's number, codes and partner document number, then the item
    // fields, then the template's quantity, price and partner names.
    store::Fields l = {{"I_NO", number}, {"I_CODE", code}, {"U_CODE", uCode}, {"U_NO", uNo}};
    for (auto [from, to] : kItemFields) l.emplace_back(to, q.value(from));
    for (auto [from, to] : kTemplateOnly) l.emplace_back(to, q.value(from));
    lines.push_back(std::move(l));
  }

  auto& sub = dm.tblTransSub;
  sub.open();
  {
    store::Batch w(sub.filePath());
    w.attach("lineNo", store::resolveFile(dm.DataDir, "GetI_Num.DAT"));
    // Each line number is drawn inside the same commit that writes its line, so a throw leaves
    // neither drawn numbers nor lines.
    w.run([&] {
      for (auto& l : lines) {
        std::string lineNo = store::formatInteger(w.insert("lineNo", {}));
        l.emplace_back("I_NUM", lineNo);
        // Example: ReplyAdd "R" and line number 57 give U_NUM "R57".
        if (!uNo.empty()) l.emplace_back("U_NUM", replyAdd + lineNo);
        w.insert("main", l);
      }
    });
  }
  sub.refresh();
  // Moves to the last line only when lines were added; otherwise the cursor stays where refresh
  // left it.
  if (!lines.empty()) sub.last();
  return int(lines.size());
}

std::optional<int> refreshFromTemplate(data::TdmParceLink& dm, bool allLines) {
  postPendingEdits(dm);
  if (!requireDocumentNumber(dm)) return std::nullopt;
  auto& sub = dm.tblTransSub;
  sub.open();
  // The current-line mode needs a line; the all-lines mode with no lines just returns 0.
  if (!allLines && sub.isEmpty()) {
    dm.prompt().message(data::MsgKind::Information, kNoLine);
    return std::nullopt;
  }
  data::OperationLock lock(dm.DataDir);
  const std::string code = headerValue(dm, "I_CODE");
  master::openClientItems(dm, code);
  auto& q = dm.qryClieItem;

  std::vector<std::pair<std::int64_t, store::Fields>> updates;
  // Collects the new item fields against the line's rowid instead of writing at once, so the walk
  // does not change the table it walks and every update goes in one commit.
  auto refresh = [&] {
    if (!q.locate("I_Code;I_ItemNo", {code, sub.asString("I_ITEMNO")})) {
      dm.prompt().message(data::MsgKind::Information, kNoThisItem);
      return;
    }
    store::Fields l;
    for (auto [from, to] : kItemFields) l.emplace_back(to, q.value(from));
    updates.emplace_back(sub.currentRowid(), std::move(l));
  };
  // Remembered so the single-line mode can return to the same line after the refresh.
  store::Bookmark at = sub.bookmark();
  if (allLines) {
    // Controls are disabled for the walk and enabled again both on normal exit and on a throw,
    // which is rethrown.
    sub.disableControls();
    try {
      for (sub.first(); !sub.eof(); sub.next()) refresh();
    } catch (...) {
      sub.enableControls();
      throw;
    }
    sub.enableControls();
  } else {
    refresh();
  }
  // No batch is run when no line matched a client item.
  if (!updates.empty()) {
    store::Batch w(sub.filePath());
    w.run([&] {
      for (auto& [rowid, fields] : updates) w.update("main", rowid, fields);
    });
  }
  sub.refresh();
  if (allLines) {
    sub.last();
  } else if (at.valid() && sub.bookmarkValid(at)) {
    sub.gotoBookmark(at);
  }
  return int(updates.size());
}

}  // namespace trade
