#include "print/ColumnSums.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>

#include "store/Value.h"

namespace print {

namespace {

// Rounded as a person rounds the decimal figure (2.675 gives 268).
std::int64_t roundedCents(double d) {
  store::DecimalDigits digits = store::roundedDigits(d, 2);
  std::int64_t cents = std::stoll(digits.whole + digits.fraction);
  return d < 0 ? -cents : cents;
}

}  // namespace

std::vector<std::optional<std::int64_t>> centsAddingUp(const std::vector<std::optional<double>>& values,
                                                       double total) {
  std::vector<std::optional<std::int64_t>> cents(values.size());
  std::vector<size_t> movable;
  std::int64_t sum = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i] || !std::isfinite(*values[i])) continue;
    cents[i] = roundedCents(*values[i]);
    sum += *cents[i];
    movable.push_back(i);
  }
  if (!std::isfinite(total) || movable.empty()) return cents;
  std::int64_t missing = roundedCents(total) - sum;
  // Rounding moves each figure by half a cent at most; a larger gap means the
  // total is not the sum of these lines (changed since the last recalculation),
  // and the lines print as they are rather than take the gap.
  if (std::uint64_t(std::llabs(missing)) * 2 > movable.size() + 1) return cents;
  // How far rounding moved each value, in cents: the line rounded down the
  // most is the first to take a cent more, the one rounded up the most the
  // first to give one back.
  auto moved = [&](size_t i) { return double(*cents[i]) - *values[i] * 100; };
  std::stable_sort(movable.begin(), movable.end(), [&](size_t a, size_t b) { return moved(a) < moved(b); });
  const std::int64_t step = missing > 0 ? 1 : -1;
  for (size_t k = 0; missing != 0; ++k) {
    size_t i = missing > 0 ? movable[k % movable.size()] : movable[movable.size() - 1 - k % movable.size()];
    *cents[i] += step;
    missing -= step;
  }
  return cents;
}

double fromCents(std::int64_t cents) { return double(cents) / 100; }

}  // namespace print
