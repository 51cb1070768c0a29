#pragma once

#include <cstdint>

#include "AudioLayout.h"
#include "File.h"
#include "SilenceTest.h"

namespace tarvel {

// The frames of the source that the result keeps, and the silent frames cut at each end.
struct KeptAudio {
  std::uint64_t offset = 0;  // in the source
  std::uint64_t length = 0;
  std::uint64_t leadingFrames = 0;
  std::uint64_t trailingFrames = 0;
};

// The leading scan: the number of whole silent frames in front of the first loud one, or of all whole
// frames when none is loud. Reads from the first frame to the first loud one, through `buffer`.
std::uint64_t ScanLeadingSilence(File& source, const AudioLayout& layout, const SilenceTest& test,
                                 std::uint8_t* buffer);

// The trailing search, after the leading scan has cut `leadingFrames`: what is kept and how many silent
// frames are cut from the end. The canonical rules search only the final block of the data that the
// leading cut leaves, as far as it reaches; the any-WAV rules cut every silent frame at the end.
KeptAudio SearchTrailingSilence(File& source, const AudioLayout& layout, std::uint64_t leadingFrames,
                                const SilenceTest& test, std::uint8_t* buffer);

}  // namespace tarvel
