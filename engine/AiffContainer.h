#pragma once

#include <cstdint>

#include "Container.h"

namespace tarvel {

// AIFF and AIFF-C: "FORM", a big-endian size, "AIFF" or "AIFC", then big-endian chunks in any order,
// among them `COMM` (the format) and `SSND` (the frames, after an offset and a block size).
const AnyFileContainer& AiffContainer();

// The sample rate of an 80-bit IEEE extended value, rounded to the nearest integer; 0 where it is
// negative, not a number, or does not fit in 32 bits.
std::uint32_t RoundedSampleRate(const std::uint8_t* extended);

}  // namespace tarvel
