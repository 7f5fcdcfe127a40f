// "ReCal Amt" and "Get U Pr/Qty": every line's figures and the header's sums,
// checked first and written together.
#include "trade/Recalculation.h"

#include <cmath>

#include "data/OperationLock.h"
#include "trade/CurrentDocument.h"
#include "trade/TradeOperations.h"

namespace trade {

using store::Fields;

namespace {

class ControlsOff {
 public:
  // Controls are off while the loop moves the cursor and come back on even when a read throws.
  explicit ControlsOff(store::Table& t) : t_(t) { t_.disableControls(); }
  ~ControlsOff() { t_.enableControls(); }

 private:
  store::Table& t_;
};

bool recalculate(data::TdmParceLink& dm, bool takePartnerFigures) {
  data::OperationLock lock(dm.DataDir);
  auto& h = dm.tblTrans;
  auto& sub = dm.tblTransSub;
  // Unposted edits go first, so the figures come from what is on screen.
  postPendingEdits(dm);
  if (!h.active() || h.isEmpty()) return false;
  sub.open();
  store::Bookmark at = sub.bookmark();

  Recalculation figures(dm, takePartnerFigures);
  if (!figures.compute("Nothing was recalculated.")) return false;
  {
    // The line file carries the header file attached, so the lines and the header sums commit
    // together or not at all.
    store::Batch w(sub.filePath());
    w.attach("header", h.filePath());
    w.run([&] { figures.write(w, "main", "header"); });
  }

  // Both cursors are refreshed to see the rows the batch's connection wrote.
  h.refresh();
  sub.refresh();
  if (takePartnerFigures) {
    // After Get U Pr/Qty the cursor goes to the last line; otherwise it returns to the remembered
    // line if that line still exists.
    sub.last();
  } else if (at.valid() && sub.bookmarkValid(at)) {
    sub.gotoBookmark(at);
  }
  return true;
}

}  // namespace

Recalculation::Recalculation(data::TdmParceLink& dm, bool takePartnerFigures) : dm_(dm), partner_(takePartnerFigures) {
  // The client's items by item number; the first row in table order wins, as
  // a search from the top would find it.
  store::Table items("clieitemRatios");
  items.setDatabaseFolder(dm.DataDir);
  items.setTableName("clieitem.DAT");
  // With ifnull, a client item with a null I_Code matches a header whose I_CODE is empty.
  items.setFilter("ifnull(I_Code, '') = :Code");
  items.setParam("Code", dm.tblTrans.asString("I_CODE"));
  items.setFiltered(true);
  items.open();
  for (items.first(); !items.eof(); items.next())
    ratios_.emplace(items.asString("I_ItemNo"), Ratios{items.asFloat("PackRatio"), items.asFloat("StkRatio")});

  auto& sub = dm.tblTransSub;
  sub.open();
  store::Bookmark at = sub.bookmark();
  ControlsOff quiet(sub);
  for (sub.first(); !sub.eof(); sub.next()) {
    LineInput in;
    // With partner figures, U_QTY and U_PRICE stand in as the quantity and price, and write() then
    // copies them into I_QTY and I_PRICE.
    in.qty = sub.asFloat(partner_ ? "U_QTY" : "I_QTY");
    in.price = sub.asFloat(partner_ ? "U_PRICE" : "I_PRICE");
    in.taxType = sub.asString("TAXTYPE");
    in.taxRate = sub.asFloat("TAXRATE");
    const std::string itemNo = sub.asString("I_ITEMNO");
    // The rowid is kept so that write() can update each line without the cursor.
    lines_.push_back({sub.currentRowid(), itemNo, withRatios(itemNo, in)});
  }
  if (at.valid() && sub.bookmarkValid(at)) sub.gotoBookmark(at);
}

LineInput Recalculation::withRatios(const std::string& itemNo, LineInput in) const {
  // An item number without a client item keeps the ratios `in` arrived with.
  if (auto it = ratios_.find(itemNo); it != ratios_.end()) {
    in.packRatio = it->second.pack;
    in.stkRatio = it->second.stk;
  }
  return in;
}

void Recalculation::add(const std::string& itemNo, LineInput in) {
  lines_.push_back({std::nullopt, itemNo, withRatios(itemNo, in)});
}

bool Recalculation::compute(const std::string& outcome) {
  // Every line is checked before anything is written, so a refusal leaves the
  // document exactly as it was.
  double sal = 0, tax = 0, tot = 0;
  // Cleared so that figures_[i] stays paired with lines_[i] when compute() runs again.
  figures_.clear();
  for (const Line& l : lines_) {
    std::string problem = lineProblem(l.in);
    if (!problem.empty()) {
      dm_.prompt().message(data::MsgKind::Warning, "Item \"" + l.itemNo + "\": " + problem + ". " + outcome);
      return false;
    }
    figures_.push_back(computeLine(l.in));
    tot += figures_.back().totAmt;
    tax += figures_.back().taxAmt;
    sal += figures_.back().salAmt;
  }
  // Finite lines can still sum to infinity, for example two lines of 1e308 each.
  if (!std::isfinite(sal) || !std::isfinite(tax) || !std::isfinite(tot)) {
    dm_.prompt().message(data::MsgKind::Warning, "The document's totals are too large to compute. " + outcome);
    return false;
  }

  // The header row as its post would write it: the sums, then the header's
  // own rule (stamp, OUTMODE, MAIL) run on the cursor's edit buffer.
  auto& h = dm_.tblTrans;
  headerRow_ = h.currentRowid();
  // The header is put into edit only to let its sums and beforePost shape the row; the values are
  // captured and the edit cancelled, so nothing is posted here and write() stores the row.
  h.edit();
  try {
    h.setFloat("I_SALAMT", sal);
    h.setFloat("I_TAXAMT", tax);
    h.setFloat("I_TOTAMT", tot);
    if (h.beforePost) h.beforePost(h);
    header_ = store::rowValues(h, true);
  } catch (...) {
    h.cancel();
    throw;
  }
  h.cancel();
  return true;
}

void Recalculation::write(store::Batch& w, const std::string& linesAlias, const std::string& headerAlias) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    // Added lines have no rowid and are stored by the caller; their figures come from
    // addedFigures().
    if (!lines_[i].rowid) continue;
    const LineFigures& f = figures_[i];
    Fields row = {{"PACKQTY", f.packQty}, {"STKQTY", f.stkQty},   {"I_AMT", f.amt},
                  {"I_TOTAMT", f.totAmt}, {"I_SALAMT", f.salAmt}, {"I_TAXAMT", f.taxAmt}};
    if (partner_) {
      row.emplace_back("I_QTY", lines_[i].in.qty);
      row.emplace_back("I_PRICE", lines_[i].in.price);
    }
    w.update(linesAlias, *lines_[i].rowid, row);
  }
  // The header row goes in the same batch as the lines, after them.
  w.update(headerAlias, headerRow_, header_);
}

bool recalculateAmounts(data::TdmParceLink& dm) { return recalculate(dm, false); }

bool getUPriceQty(data::TdmParceLink& dm) { return recalculate(dm, true); }

}  // namespace trade
