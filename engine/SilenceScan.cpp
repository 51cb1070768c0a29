#include "SilenceScan.h"

#include <algorithm>

#include "LoudFrames.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// The bytes of data that the canonical trailing search copies without looking at them: whole buffers
// while at least TailLimit bytes remain, then half of what is left when that still exceeds one buffer.
// The rest, the final block, is always shorter than BufferSize and is the only part searched.
std::uint64_t UnsearchedDataLength(std::uint64_t dataLength) {
  std::uint64_t bulk = 0;
  if (dataLength >= TailLimit) bulk = ((dataLength - TailLimit) / BufferSize + 1) * BufferSize;
  std::uint64_t rest = dataLength - bulk;
  if (rest >= BufferSize) bulk += rest / 2;
  return bulk;
}

// The frames after the sound that the trim cuts, when up to `keepEnd` of them are kept.
std::uint64_t TrailingCut(std::uint64_t framesAfterSound, std::uint64_t keepEnd) {
  return framesAfterSound - std::min(framesAfterSound, keepEnd);
}

// The canonical search sees the data that follows the leading cut as 16-bit values, paired into frames
// from the end of its final block: a final odd byte is dropped, and with an odd count of values the
// first one of the block belongs to no frame and stays. Sound in the block may go on before it.
KeptAudio SearchFinalBlock(File& source, const AudioLayout& layout, std::uint64_t keptFrom,
                           const SilenceTest& test, const CutFrames& rules, std::uint8_t* buffer) {
  std::uint64_t dataLength = layout.dataEnd - keptFrom;
  std::uint64_t unsearched = UnsearchedDataLength(dataLength);
  std::uint64_t values = (dataLength - unsearched) / SampleSize;
  std::uint64_t unpaired = values % 2;
  FrameRun block(source, keptFrom + unsearched + unpaired * SampleSize, values / 2, FrameSize, 2, test,
                 buffer, FrameRun::Travel::Backward);
  std::uint64_t afterSound = block.Frames() - EndOfSound(block, rules, true);
  std::uint64_t cut = TrailingCut(afterSound, rules.keepEnd);
  return {.offset = keptFrom,
          .length = unsearched + (values - 2 * cut) * SampleSize,
          .trailingFrames = cut,
          .framesAfterSound = afterSound};
}

// The any-WAV search looks back from the last whole frame to the end of the sound that the leading scan
// found the start of.
KeptAudio SearchTrailingFrames(File& source, const AudioLayout& layout, const LeadingCut& leading,
                               const SilenceTest& test, const CutFrames& rules, std::uint8_t* buffer) {
  FrameRun sound(source, layout.dataOffset + leading.soundStart * layout.frameSize,
                 layout.WholeFrames() - leading.soundStart, layout.frameSize, layout.channels, test, buffer,
                 FrameRun::Travel::Backward);
  std::uint64_t afterSound = sound.Frames() - EndOfSound(sound, rules, false);
  std::uint64_t cut = TrailingCut(afterSound, rules.keepEnd);
  std::uint64_t keptFrames = layout.WholeFrames() - leading.frames - cut;
  return {.offset = layout.dataOffset + leading.frames * layout.frameSize,
          .length = keptFrames * layout.frameSize,
          .trailingFrames = cut,
          .framesAfterSound = afterSound};
}

}  // namespace

LeadingCut ScanLeadingSilence(File& source, const AudioLayout& layout, const SilenceTest& test,
                              const CutFrames& rules, std::uint8_t* buffer) {
  FrameRun frames(source, layout.dataOffset, layout.WholeFrames(), layout.frameSize, layout.channels, test,
                  buffer, FrameRun::Travel::Forward);
  std::uint64_t soundStart = StartOfSound(frames, rules);
  if (soundStart == frames.Frames()) return {soundStart, soundStart};
  return {soundStart, soundStart - std::min(soundStart, rules.keepStart)};
}

KeptAudio SearchTrailingSilence(File& source, const AudioLayout& layout, const LeadingCut& leading,
                                const SilenceTest& test, const CutFrames& rules, std::uint8_t* buffer) {
  KeptAudio kept{layout.dataOffset + leading.frames * layout.frameSize};
  if (leading.soundStart < layout.WholeFrames()) {
    kept = layout.rules == LayoutRules::Canonical
               ? SearchFinalBlock(source, layout, kept.offset, test, rules, buffer)
               : SearchTrailingFrames(source, layout, leading, test, rules, buffer);
  }
  kept.leadingFrames = leading.frames;
  kept.soundStart = leading.soundStart;
  return kept;
}

}  // namespace tarvel
