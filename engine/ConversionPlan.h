#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "AudioLayout.h"
#include "CutRules.h"
#include "File.h"

namespace tarvel {

// A run of the source's bytes that the result holds unchanged.
struct SourceRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// A piece of the result: bytes that the plan made (a header with its sizes), or a run of the source.
using ResultPiece = std::variant<std::vector<std::uint8_t>, SourceRange>;

// Everything a conversion decides before it writes a byte: the result as its pieces in order, and the
// frames cut at each end. It is small whatever the source's size: the audio stays in the source.
struct ConversionPlan {
  std::vector<ResultPiece> pieces;
  std::uint64_t LeadingSamplesRemoved = 0;
  std::uint64_t TrailingSamplesRemoved = 0;
  std::uint16_t channels = 2;

  std::uint64_t ResultSize() const;
};

// Plans the conversion of an open source by its stages, reading only what they must look at: the header
// check, the leading scan, the trailing search and the size fix-up, with the cut where `cut` puts it at the
// file's own rate. `buffer` holds BufferSize bytes.
std::variant<ConversionPlan, Rejection> PlanConversion(File& source, LayoutRules rules, const CutRules& cut,
                                                       std::uint8_t* buffer);

}  // namespace tarvel
