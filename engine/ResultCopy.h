#pragma once

#include <cstdint>

#include "ConversionPlan.h"
#include "File.h"

namespace tarvel {

// What a copy that was to share blocks with the source did: the bytes of whole blocks it asked the kernel
// to share, and how many of them the file system copied instead (the source's holes stay holes, and are
// not counted). Both 0 unless the plan asks for Reflink::Always, the one setting that must know.
struct SharingOutcome {
  std::uint64_t shareable = 0;
  std::uint64_t copied = 0;
};

// The copy: writes the planned result once, from its first byte to its last, into `workFile`. The runs of
// the source move in the kernel where the file system can; `buffer` (BufferSize bytes) carries the rest.
SharingOutcome WriteResult(File& source, const ConversionPlan& plan, File& workFile, std::uint8_t* buffer);

}  // namespace tarvel
