/*
 * Converts between a threshold on the 16-bit scale and its level in dB, twenty times log10 of its
 * share of full scale.
 */
#include "Decibels.h"

#include <cmath>

namespace tarvel {

namespace {

constexpr double FullScale = 32768.0;

}  // namespace

std::int32_t ThresholdAtLevel(double decibels) {
  return static_cast<std::int32_t>(std::lround(FullScale * std::pow(10.0, decibels / 20.0)));
}

double LevelOfThreshold(std::int32_t threshold) { return 20.0 * std::log10(threshold / FullScale); }

}  // namespace tarvel
