#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "SilenceTest.h"

namespace tarvel {

// The largest magnitude of `count` samples of `format` as stored, on the 16-bit scale, every channel
// together; infinite where one is NaN. The common integer formats are read where they lie, in vectorised
// blocks; the others are decoded into `scratch` first.
double LargestMagnitude(SampleFormat format, const std::uint8_t* bytes, std::size_t count,
                        std::vector<std::int32_t>& scratch);

}  // namespace tarvel
