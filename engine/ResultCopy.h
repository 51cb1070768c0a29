#pragma once

#include <cstdint>

#include "ConversionPlan.h"
#include "File.h"

namespace tarvel {

// The copy: writes the planned result once, from its first byte to its last, into `workFile`. The runs of
// the source move in the kernel where the file system can; `buffer` (BufferSize bytes) carries the rest.
void WriteResult(File& source, const ConversionPlan& plan, File& workFile, std::uint8_t* buffer);

}  // namespace tarvel
