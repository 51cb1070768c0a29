#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ConversionPlan.h"
#include "WavFixture.h"

namespace tarvel::testing {

// What the engine makes of a source: its plan and the result written by it, or why it was rejected.
struct Conversion {
  std::optional<ConversionPlan> plan;
  std::string rejection;
  Bytes result;
};

// Writes `source` to `sourcePath`, plans it and, when it is accepted, writes its result to `resultPath`.
Conversion Convert(const std::string& sourcePath, const std::string& resultPath, const Bytes& source,
                   LayoutRules rules, std::int32_t threshold, const CutDurations& durations = {});

// The canonical result of `source` that keeps its bytes [from, to): its 44 header bytes with both sizes
// rewritten, then those bytes.
Bytes CanonicalResult(const Bytes& source, std::size_t from, std::size_t to);

}  // namespace tarvel::testing
