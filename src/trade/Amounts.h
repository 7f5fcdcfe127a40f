// The arithmetic of one document line: amount, tax and totals by tax type,
// pack and stock quantities by the client item's ratios. Nothing is rounded.
#pragma once

#include <optional>
#include <string>

namespace trade {

struct LineInput {
  double qty = 0;
  double price = 0;
  std::string taxType;  // "Exem", "Excl", "Incl" or "" (counts as "Exem")
  double taxRate = 0;   // a fraction: 0.05 is five per cent
  double packRatio = 1; // the client item's; 0 counts as 1
  double stkRatio = 1;  // the client item's; 0 counts as 1
};

struct LineFigures {
  double packQty = 0, stkQty = 0, amt = 0, totAmt = 0, salAmt = 0, taxAmt = 0;
};

// Why the line cannot be computed ("" when it can): an unknown tax type, an
// "Incl" rate of -1 (a division by zero), or a result that is not a finite
// number. The text goes after the item's name in the refusal.
std::string lineProblem(const LineInput& in);

// The figures of a line that lineProblem() accepts.
LineFigures computeLine(const LineInput& in);

}  // namespace trade
