// "Copy": a new document from the current one, header and lines in one commit.
#include "trade/CopyDocument.h"

#include <ctime>

#include "data/OperationLock.h"
#include "data/Stamp.h"
#include "store/Batch.h"
#include "store/TableFile.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"

namespace trade {

namespace {

// The header fields a copy takes as they are, after its number, date,
// category, code and reference.
const char* const kHeaderFields[] = {
    "I_NAME",    "I_UNICODE", "I_DEPCODE", "I_DEPNAME", "I_ATTCODE", "I_ATTNAME",  "I_TEL",     "I_FAX",
    "I_MBTEL",   "I_EMAIL",   "I_ZIP",     "I_ADDR",    "I_CITY",    "I_STATE",    "I_NATION",  "U_CODE",
    "U_NAME",    "U_UNICODE", "U_DEPCODE", "U_DEPNAME", "U_ATTCODE", "U_ATTNAME",  "U_TEL",     "U_FAX",
    "U_MBTEL",   "U_EMAIL",   "U_ZIP",     "U_ADDR",    "U_CITY",    "U_STATE",    "U_NATION",  "TAXTYPE",
    "TAXRATE",   "INVOTYPE",  "CURRENCY",  "PRICETERM", "PAYTERM",   "PACKING",    "EXPOHBR",   "IMPOHBR",
    "SHIPWAY",   "SHIPADDR",  "PAYWAY",    "WT_BANK",   "WT_ACCT",   "ACCT_NAME",  "CARD_TYPE", "CARD_NO",
    "CARD_NAME", "CARD_EXPI", "OUTMODE",   "REPLY"};

// The line fields a copied line takes as they are.
const char* const kLineFields[] = {"I_ITEMNO", "I_ITEMNAME", "I_BARCODE", "TAXTYPE",  "TAXRATE",    "STDUNIT",
                                   "I_QTY",    "I_PRICE",    "PackUnit",  "U_CODE",   "U_ITEMNO",   "U_ITEMNAME",
                                   "U_BARCODE"};

// A category digit as a number; nullopt for anything but "1" to "9".
std::optional<int> categoryNumber(const std::string& digit) {
  // Only a single character converts; "12" or "" give nullopt.
  if (digit.size() != 1 || digit[0] < '0' || digit[0] > '9') return std::nullopt;
  return digit[0] - '0';
}

}  // namespace

std::optional<std::string> copyDocument(data::TdmParceLink& dm, const std::string& categoryName) {
  auto& prompt = dm.prompt();
  // Posted first, so the header fields and lines copied are those on screen.
  postPendingEdits(dm);
  if (headerValue(dm, "I_CODE").empty()) {
    prompt.message(data::MsgKind::Information, kICodeEmpty);
    return std::nullopt;
  }
  auto named = pickedCategory(dm, categoryName);
  if (!named) return std::nullopt;
  const std::string category = *named;

  // The lock is held until return, across the read of the lines and the commit.
  data::OperationLock lock(dm.DataDir);
  auto& h = dm.tblTrans;
  const std::string code = h.asString("I_CODE");
  auto picked = categoryNumber(category), current = categoryNumber(h.asString("CATEGORY"));
  // Example: current category "2" and picked "3" differ by 1, so the copy's I_REFNO is the
  // source's I_TRANNO; a picked "4" or "1" sets none.
  const bool nextStep = picked && current && *picked - *current == 1;

  // I_DATE is today's local date in %Y-%m-%d form.
  store::Fields header = {{"I_DATE", data::formatLocalTime("%Y-%m-%d", std::time(nullptr))},
                          {"CATEGORY", category},
                          {"I_CODE", code}};
  if (nextStep) header.emplace_back("I_REFNO", h.value("I_TRANNO"));
  for (const char* f : kHeaderFields) header.emplace_back(f, h.value(f));
  header.emplace_back("MAIL", "New");

  // The lines in the order the window lists them, read before anything is written.
  store::Table source("copySource");
  source.setDatabaseFolder(dm.DataDir);
  source.setTableName(dm.tblTransSub.tableName());
  source.setIndexName("I_NO");
  source.setFilter("I_NO = :No");
  source.setParam("No", h.asString("I_NO"));
  source.setFiltered(true);
  source.open();
  std::vector<store::Fields> lines;
  for (source.first(); !source.eof(); source.next()) {
    // I_NO and I_NUM are appended inside the commit, once they are drawn.
    store::Fields l = {{"I_CODE", code}};
    for (const char* f : kLineFields) l.emplace_back(f, source.value(f));
    lines.push_back(std::move(l));
  }
  source.close();

  std::string number;
  {
    // The header file is the batch's main table; the lines and both number files are attached so
    // that drawing numbers and inserting rows commit together, and a throw inside run leaves none
    // of them.
    store::Batch w(h.filePath());
    w.attach("lines", dm.tblTransSub.filePath());
    w.attach("docNo", store::resolveFile(dm.DataDir, "GetI_No.DAT"));
    w.attach("lineNo", store::resolveFile(dm.DataDir, "GetI_Num.DAT"));
    w.run([&] {
      // The document number is the value the insert into GetI_No.DAT returns, as integer text.
      number = store::formatInteger(w.insert("docNo", {}));
      // I_NO is put first in the header's fields, before I_DATE.
      header.emplace(header.begin(), "I_NO", number);
      w.insert("main", header);
      for (auto& l : lines) {
        // A named crash point between lines, inside the one commit.
        store::crashPoint("copy:line");
        std::string lineNo = store::formatInteger(w.insert("lineNo", {}));
        l.emplace_back("I_NO", number);
        l.emplace_back("I_NUM", lineNo);
        w.insert("lines", l);
      }
    });
  }
  // Refreshed after the batch so tblTrans holds the new row before locateDocument moves onto it.
  h.refresh();
  locateDocument(dm, number);
  return number;
}

}  // namespace trade
