#pragma once

#include "AudioLayout.h"
#include "ConversionPlan.h"
#include "File.h"
#include "Reflink.h"
#include "SilenceScan.h"

namespace tarvel {

// The size fix-up: lays out the result around the kept frames by the rules of the source's container,
// with every size field and every chunk field that depends on the cut already right, so that the result
// is written once and never patched. Unless `reflink` is Never, a container that can hold one gets a pad
// in front of the frames (a junk chunk, or AIFF's SSND offset) that gives the first kept byte the same
// offset within a shared block as in the source, so that the kernel can share the blocks of the kept
// audio; where the container cannot take the pad the leading cut needs, a frame or a few more of the
// silence are kept.
ConversionPlan FixSizes(File& source, const AudioLayout& layout, const KeptAudio& found, Reflink reflink);

}  // namespace tarvel
