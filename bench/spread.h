// The median, min and max of a benchmark's timed rounds, as every report
// shows them.
#pragma once

#include <algorithm>
#include <vector>

struct Spread {
  double median, min, max;
};

inline Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v.front(), v.back()};
}
