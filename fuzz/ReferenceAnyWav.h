#pragma once

#include <cstdint>
#include <variant>

#include "ReferenceCut.h"
#include "ReferenceResult.h"

namespace tarvel::fuzz {

// What the batch makes of `source` when it accepts any PCM or float WAV, worked out the slow and plain
// way: the chunks walked one at a time, every sample tested on its own, the result put together in memory.
// The cut moves as `cut` asks, at the rate of the `fmt ` chunk.
std::variant<Trimmed, Rejected> ReferenceAnyWav(const Bytes& source, std::int32_t threshold,
                                                const CutSetting& cut = {});

}  // namespace tarvel::fuzz
