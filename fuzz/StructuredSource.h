#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvel::fuzz {

// The canonical stereo 16-bit WAV file that a description of stretches gives (see FuzzSetting.h): its
// rate, then each stretch's frames at its level. Bytes left after the last whole pair, or after
// MaxStretches pairs, are not read.
std::vector<std::uint8_t> StructuredSource(const std::uint8_t* description, std::size_t size);

}  // namespace tarvel::fuzz
