#pragma once

#include <cstdint>

#include "ConversionPlan.h"
#include "File.h"

namespace tarvel {

// Whether the planned result would hold exactly the source's bytes: nothing cut, no pad, and every size
// and field the plan writes already what the source holds. Decided from the plan, reading only the bytes
// it would write anew (the header it made and the fields it edits), never the audio; so a replacement
// that would change nothing can leave the file as it is. `buffer` holds BufferSize bytes.
bool ResultEqualsSource(File& source, const ConversionPlan& plan, std::uint8_t* buffer);

}  // namespace tarvel
