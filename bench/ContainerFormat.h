#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BenchCase.h"

namespace tarvel::bench {

using Bytes = std::vector<std::uint8_t>;

// A 24-bit sample stands for its value / 256 on the 16-bit scale of the threshold.
inline constexpr std::int32_t Sample24Scale = 256;

std::size_t FrameSizeOf(Container container);
std::uint32_t SampleRateOf(Container container);

// The bytes in front of the frames: the RIFF header and every chunk up to the data chunk's size field.
std::size_t HeaderSizeOf(Container container);

// That header, its size fields set for `dataLength` bytes of frames and nothing after them.
Bytes HeaderOf(Container container, std::uint64_t dataLength);

// Frames whose samples never lie within 1000 of silence on the 16-bit scale, different from one frame to
// the next.
Bytes LoudFrames(Container container, std::size_t frames);

// Frames whose samples hold +level and -level in turn.
Bytes SilentFrames(Container container, std::int32_t level, std::size_t frames);

}  // namespace tarvel::bench
