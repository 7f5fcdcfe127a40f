// What every benchmark prints: repetitions summed up as median and spread,
// and one result line per figure that bench/all.sh collects:
//   FIGURE<TAB>name<TAB>measured<TAB>goal<TAB>met|missed
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double median = 0, min = 0, max = 0;
  int n = 0;
};

inline Spread spread(std::vector<double> v) {
  Spread s;
  s.n = int(v.size());
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

// "12.3 ms (11.9-13.0, n=7)": the median with the range of the repetitions.
inline std::string describe(const Spread& s, double scale = 1e3, const char* unit = "ms") {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.3g %s (%.3g-%.3g, n=%d)", s.median * scale, unit, s.min * scale,
                s.max * scale, s.n);
  return buf;
}

inline void figure(const std::string& name, const std::string& measured, const std::string& goal, bool met) {
  std::printf("FIGURE\t%s\t%s\t%s\t%s\n", name.c_str(), measured.c_str(), goal.c_str(), met ? "met" : "missed");
  std::fflush(stdout);
}

}  // namespace bench
