/*
 * Derives a line's figures from quantity, price, tax type and the two ratios; lineProblem reuses
 * computeLine to refuse an unknown tax type, an Incl rate of -1 or results that are not finite.
 */
#include "trade/Amounts.h"

#include <cmath>

namespace trade {

namespace {
bool finite(const LineFigures& f) {
  for (double d : {f.packQty, f.stkQty, f.amt, f.totAmt, f.salAmt, f.taxAmt})
    if (!std::isfinite(d)) return false;
  return true;
}
}  // namespace

LineFigures computeLine(const LineInput& in) {
  LineFigures f;
  f.amt = in.qty * in.price;
  if (in.taxType == "Excl") {
    f.salAmt = f.amt;
    // Excl puts the tax on top: an amt of 100 at rate 0.05 gives tax 5 and a total of 105.
    f.taxAmt = f.amt * in.taxRate;
    f.totAmt = (in.taxRate + 1) * f.amt;
  } else if (in.taxType == "Incl") {
    // Incl holds the tax within: an amt of 105 at rate 0.05 gives sales 100 and tax 5.
    f.salAmt = f.amt / (1 + in.taxRate);
    f.taxAmt = f.amt - f.salAmt;
    f.totAmt = f.amt;
  } else {  // "Exem" or empty: the rate does not count
    f.salAmt = f.amt;
    f.taxAmt = 0;
    f.totAmt = f.amt;
  }
  double pack = in.packRatio == 0 ? 1 : in.packRatio;
  double stk = in.stkRatio == 0 ? 1 : in.stkRatio;
  f.packQty = in.qty / pack;
  // Part of a pack still takes a whole one.
  if (f.packQty < 1) f.packQty = 1;
  f.stkQty = in.qty * stk;
  return f;
}

std::string lineProblem(const LineInput& in) {
  const std::string& t = in.taxType;
  if (!t.empty() && t != "Exem" && t != "Excl" && t != "Incl")
    return "TaxType \"" + t + "\" is not Exem, Excl, Incl or empty";
  if (t == "Incl" && in.taxRate == -1) return "TaxRate -1 with TaxType Incl divides by zero";
  if (!finite(computeLine(in))) return "its amounts are too large to compute";
  return {};
}

}  // namespace trade
