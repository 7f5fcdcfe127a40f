// "ReCal Amt" and "Get U Pr/Qty": every line's figures and the header's sums,
// checked first and written together.
#include <cmath>
#include <map>

#include "data/OperationLock.h"
#include "store/TableFile.h"
#include "trade/Amounts.h"
#include "trade/CurrentDocument.h"
#include "store/Batch.h"
#include "trade/TradeOperations.h"

namespace trade {

using store::Fields;

namespace {

struct Ratios {
  double pack = 1, stk = 1;
};

// The client's items by item number; the first row in table order wins, as a
// search from the top would find it.
std::map<std::string, Ratios> clientItemRatios(const data::TdmParceLink& dm, const std::string& clientCode) {
  store::Table items("clieitemRatios");
  items.setDatabaseFolder(dm.DataDir);
  items.setTableName("clieitem.DAT");
  items.setFilter("ifnull(I_Code, '') = :Code");
  items.setParam("Code", clientCode);
  items.setFiltered(true);
  items.open();
  std::map<std::string, Ratios> ratios;
  for (items.first(); !items.eof(); items.next())
    ratios.emplace(items.asString("I_ItemNo"), Ratios{items.asFloat("PackRatio"), items.asFloat("StkRatio")});
  return ratios;
}

struct Line {
  std::int64_t rowid;
  std::string itemNo;
  LineInput in;
};

class ControlsOff {
 public:
  explicit ControlsOff(store::Table& t) : t_(t) { t_.disableControls(); }
  ~ControlsOff() { t_.enableControls(); }

 private:
  store::Table& t_;
};

bool recalculate(data::TdmParceLink& dm, bool takePartnerFigures) {
  data::OperationLock lock(dm.DataDir);
  auto& h = dm.tblTrans;
  auto& sub = dm.tblTransSub;
  postPendingEdits(dm);
  if (!h.active() || h.isEmpty()) return false;
  sub.open();

  auto ratios = clientItemRatios(dm, h.asString("I_CODE"));
  std::vector<Line> lines;
  store::Bookmark at = sub.bookmark();
  {
    ControlsOff quiet(sub);
    for (sub.first(); !sub.eof(); sub.next()) {
      Line l;
      l.rowid = sub.currentRowid();
      l.itemNo = sub.asString("I_ITEMNO");
      l.in.qty = sub.asFloat(takePartnerFigures ? "U_QTY" : "I_QTY");
      l.in.price = sub.asFloat(takePartnerFigures ? "U_PRICE" : "I_PRICE");
      l.in.taxType = sub.asString("TAXTYPE");
      l.in.taxRate = sub.asFloat("TAXRATE");
      if (auto it = ratios.find(l.itemNo); it != ratios.end()) {
        l.in.packRatio = it->second.pack;
        l.in.stkRatio = it->second.stk;
      }
      lines.push_back(std::move(l));
    }
    if (at.valid() && sub.bookmarkValid(at)) sub.gotoBookmark(at);
  }

  // Every line is checked before anything is written, so a refusal leaves the
  // document exactly as it was.
  double sal = 0, tax = 0, tot = 0;
  std::vector<LineFigures> figures;
  figures.reserve(lines.size());
  for (const Line& l : lines) {
    std::string problem = lineProblem(l.in);
    if (!problem.empty()) {
      dm.prompt().message(data::MsgKind::Warning,
                          "Item \"" + l.itemNo + "\": " + problem + ". Nothing was recalculated.");
      return false;
    }
    figures.push_back(computeLine(l.in));
    tot += figures.back().totAmt;
    tax += figures.back().taxAmt;
    sal += figures.back().salAmt;
  }
  if (!std::isfinite(sal) || !std::isfinite(tax) || !std::isfinite(tot)) {
    dm.prompt().message(data::MsgKind::Warning, "The document's totals are too large to compute. Nothing was recalculated.");
    return false;
  }

  // The header row as its post would write it: the sums, then the header's
  // own rule (stamp, OUTMODE, MAIL) run on the cursor's edit buffer.
  std::int64_t headerRow = h.currentRowid();
  Fields header;
  h.edit();
  try {
    h.setFloat("I_SALAMT", sal);
    h.setFloat("I_TAXAMT", tax);
    h.setFloat("I_TOTAMT", tot);
    if (h.beforePost) h.beforePost(h);
    header = store::rowValues(h, true);
  } catch (...) {
    h.cancel();
    throw;
  }
  h.cancel();

  {
    store::Batch w(sub.filePath());
    w.attach("header", h.filePath());
    w.run([&] {
      for (size_t i = 0; i < lines.size(); ++i) {
        const LineFigures& f = figures[i];
        Fields row = {{"PACKQTY", f.packQty}, {"STKQTY", f.stkQty},   {"I_AMT", f.amt},
                      {"I_TOTAMT", f.totAmt}, {"I_SALAMT", f.salAmt}, {"I_TAXAMT", f.taxAmt}};
        if (takePartnerFigures) {
          row.emplace_back("I_QTY", lines[i].in.qty);
          row.emplace_back("I_PRICE", lines[i].in.price);
        }
        w.update("main", lines[i].rowid, row);
      }
      w.update("header", headerRow, header);
    });
  }

  h.refresh();
  sub.refresh();
  if (takePartnerFigures) {
    sub.last();
  } else if (at.valid() && sub.bookmarkValid(at)) {
    sub.gotoBookmark(at);
  }
  return true;
}

}  // namespace

bool recalculateAmounts(data::TdmParceLink& dm) { return recalculate(dm, false); }

bool getUPriceQty(data::TdmParceLink& dm) { return recalculate(dm, true); }

}  // namespace trade
