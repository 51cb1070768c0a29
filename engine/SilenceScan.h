#pragma once

#include <cstdint>

#include "AudioLayout.h"
#include "CutRules.h"
#include "File.h"
#include "SilenceTest.h"

namespace tarvel {

// Where the leading scan puts the start: the first frame of sound, and the frames cut in front of it once
// the margin is kept. With no sound in the file, both are the number of whole frames.
struct LeadingCut {
  std::uint64_t soundStart = 0;
  std::uint64_t frames = 0;
};

// The frames of the source that the result keeps, and the frames cut at each end.
struct KeptAudio {
  std::uint64_t offset = 0;  // in the source
  std::uint64_t length = 0;
  std::uint64_t leadingFrames = 0;
  std::uint64_t trailingFrames = 0;
  // Where the sound lies before any margin is kept: its first frame, and the frames after it to the end
  // of what the trailing search looked at.
  std::uint64_t soundStart = 0;
  std::uint64_t framesAfterSound = 0;
};

// The leading scan: finds the first frame of sound among the whole frames, reading from the first frame
// through `buffer` until it is found, and moves the cut back by the margin to keep.
LeadingCut ScanLeadingSilence(File& source, const AudioLayout& layout, const SilenceTest& test,
                              const CutFrames& rules, std::uint8_t* buffer);

// The trailing search, after the leading cut: what is kept and how many frames are cut from the end. The
// canonical rules search only the final block of the data that the leading cut leaves, as far as it
// reaches; the any-WAV rules search back from the last whole frame as far as the silence goes. The cut
// then moves forward by the margin to keep, within what the search would have cut.
KeptAudio SearchTrailingSilence(File& source, const AudioLayout& layout, const LeadingCut& leading,
                                const SilenceTest& test, const CutFrames& rules, std::uint8_t* buffer);

}  // namespace tarvel
