#pragma once

#include <cstdint>
#include <variant>

#include "ReferenceCut.h"
#include "ReferenceLevel.h"
#include "ReferenceResult.h"

namespace tarvel::fuzz {

// What the batch makes of `source` when it accepts any PCM file (RIFF, RF64 and BW64, Wave64, AIFF and
// AIFF-C), worked out the slow and plain way: the chunks walked one at a time, every sample tested on its
// own, the result put together in memory and every field that follows the cut written into it.
// The cut moves as `setting` asks, at the file's own rate.
std::variant<Trimmed, Rejected> ReferenceAnyWav(const Bytes& source, std::int32_t threshold,
                                                const CutSetting& setting = {}, const LevelSetting& level = {});

}  // namespace tarvel::fuzz
