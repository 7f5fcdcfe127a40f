// Money columns of a printed form that add up to their printed totals.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace print {

// The amounts of a column in cents, each the value rounded to the cent, then
// moved by one cent where needed (those nearest a half cent first) so that
// the cents add up to `total` rounded to the cent; the stored amounts are
// unrounded, and a partner adding up the printed lines must reach the
// printed total. An empty value stays empty and is not moved; a total that
// is not the sum of the values moves nothing.
std::vector<std::optional<std::int64_t>> centsAddingUp(const std::vector<std::optional<double>>& values,
                                                       double total);

// Cents as the forms print an amount.
double fromCents(std::int64_t cents);

}  // namespace print
