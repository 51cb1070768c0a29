#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarvel::bench {

// The figure each case reports of its rounds.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A run whose result or setting is not as the case needs ends the benchmark with the reason.
inline void Require(bool holds, const std::string& what) {
  if (!holds) throw std::runtime_error(what);
}

}  // namespace tarvel::bench
