// The figures of a document's lines and its header's sums, checked first and
// written in the caller's transaction: "ReCal Amt", "Get U Pr/Qty" and the
// appending of a line, which commits the line together with the figures.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/TdmParceLink.h"
#include "store/Batch.h"
#include "trade/Amounts.h"

namespace trade {

class Recalculation {
 public:
  // Reads the current document's lines (their U_QTY and U_PRICE with
  // `takePartnerFigures`) and the client's item ratios. The line cursor stays
  // where it was.
  Recalculation(data::TdmParceLink& dm, bool takePartnerFigures);

  // Counts in a line not yet stored, with its item's ratios; its figures are
  // addedFigures() after compute().
  void add(const std::string& itemNo, LineInput in);

  // Checks every line and computes the figures and the header row as its post
  // would write it. False after a message naming the item; `outcome` ends it
  // ("Nothing was recalculated.").
  bool compute(const std::string& outcome);
  const LineFigures& addedFigures() const { return figures_.back(); }

  // The stored lines' figures into the line file attached as `linesAlias`,
  // the header row into `headerAlias`; inside w.run().
  void write(store::Batch& w, const std::string& linesAlias, const std::string& headerAlias) const;

 private:
  struct Line {
    std::optional<std::int64_t> rowid;  // none for an added line
    std::string itemNo;
    LineInput in;
  };
  struct Ratios {
    double pack = 1, stk = 1;
  };
  LineInput withRatios(const std::string& itemNo, LineInput in) const;

  data::TdmParceLink& dm_;
  bool partner_;
  std::map<std::string, Ratios> ratios_;  // by item number, the first row in table order
  std::vector<Line> lines_;
  std::vector<LineFigures> figures_;
  std::int64_t headerRow_ = 0;
  store::Fields header_;
};

}  // namespace trade
