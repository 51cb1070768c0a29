#pragma once

#include <cstdint>

#include "AudioLayout.h"
#include "CutRules.h"
#include "File.h"
#include "FrameLevel.h"

namespace tarvel {

// The rules that place one file's cut, in their fixed order after the level and the threshold: the
// shortest sound, the back-off, the margins, the zero crossing and the ends cut. In frames at its rate.
struct CutStages {
  const FrameLevel& level;
  CutFrames frames;
  double lowerThreshold = -1;  // back-off: the frames beyond the sound above it join it; below 0, none do
  bool zeroCross = false;
  std::uint64_t crossingReach = 0;
  CutEnds ends = CutEnds::Both;
};

// Where the leading scan puts the start: the first frame of sound, and the frames cut in front of it once
// the stages have moved it. With no sound in the file, both are the number of whole frames.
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
  // Where the sound lies before the stages move the cut: its first frame, and the frames after it to the
  // end of what the trailing search looked at.
  std::uint64_t soundStart = 0;
  std::uint64_t framesAfterSound = 0;
};

// The leading cut of a file that holds no sound: every whole frame.
LeadingCut NoSoundIn(const AudioLayout& layout);

// The leading scan: finds the first frame of sound among the whole frames, reading from the first frame
// through `buffer` until it is found, and moves the cut back by the stages.
LeadingCut ScanLeadingSilence(SampleSource& source, const AudioLayout& layout, const CutStages& stages,
                              std::uint8_t* buffer);

// The trailing search, after the leading cut: what is kept and how many frames are cut from the end. The
// canonical rules search only the final block of the data that the leading cut leaves, as far as it
// reaches; the any-WAV rules search back from the last whole frame as far as the silence goes. Either sees
// the data that the leading cut keeps, as its windows do. The cut then moves forward by the stages, within
// what the search looked at.
KeptAudio SearchTrailingSilence(SampleSource& source, const AudioLayout& layout, const LeadingCut& leading,
                                const CutStages& stages, std::uint8_t* buffer);

}  // namespace tarvel
