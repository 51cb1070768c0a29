#pragma once

#include <cstdint>

namespace tarvel {

// A threshold as a level relative to full scale, 32768: 0 dB is 32768, -6 dB is 16423, and every level of
// about -96.3 dB or below rounds to 0.
std::int32_t ThresholdAtLevel(double decibels);

// The level of a threshold in dB; minus infinity for 0.
double LevelOfThreshold(std::int32_t threshold);

}  // namespace tarvel
