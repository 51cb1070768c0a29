#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// A frame is silent when both samples lie within -SilenceThreshold to SilenceThreshold, bounds included.
// The comparison is made on 32-bit values, so 32768 makes every frame silent and a negative threshold none.
bool IsSilentFrame(std::int16_t left, std::int16_t right, std::int32_t SilenceThreshold);

// The number of silent frames in front of the first loud one among `frameCount` whole frames.
std::size_t CountLeadingSilentFrames(const std::uint8_t* frames, std::size_t frameCount,
                                     std::int32_t SilenceThreshold);

// The number of silent frames at the end of `valueCount` 16-bit values, the frames paired from the end:
// with an odd count the first value belongs to no frame.
std::size_t CountTrailingSilentFrames(const std::uint8_t* values, std::size_t valueCount,
                                      std::int32_t SilenceThreshold);

}  // namespace tarvel
