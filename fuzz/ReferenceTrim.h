#pragma once

#include <cstdint>
#include <variant>

#include "ReferenceCut.h"
#include "ReferenceLevel.h"
#include "ReferenceResult.h"

namespace tarvel::fuzz {

// What the three passes make of `source`, worked out the slow and plain way: one frame at a time, the
// final block of the trailing search cut as its remaining-bytes loop cuts it. Sources too large for the
// size fields never reach it; the large-file tests cover them. The cut moves as `cut` asks, at the rate
// in the header, with the level and the threshold that `level` sets.
std::variant<Trimmed, Rejected> ReferenceTrim(const Bytes& source, std::int32_t threshold,
                                              const CutSetting& cut = {}, const LevelSetting& level = {});

}  // namespace tarvel::fuzz
