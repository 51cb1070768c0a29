#pragma once

#include "AudioLayout.h"
#include "ConversionPlan.h"
#include "SilenceScan.h"

namespace tarvel {

// The size fix-up: lays out the result around the kept frames, with every size field and every chunk
// field that depends on the cut already right, so that the result is written once and never patched.
ConversionPlan FixSizes(const AudioLayout& layout, const KeptAudio& kept);

}  // namespace tarvel
