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

// The start of the sound moved back by the stages: over the frames before it that lie above the lower
// threshold, by the margin, and to the zero crossing nearest before it within reach.
std::uint64_t MoveStart(FrameRun& run, std::uint64_t start, const CutStages& stages) {
  if (stages.lowerThreshold >= 0) start = run.BackOverLevelsAbove(start, stages.lowerThreshold);
  start -= std::min(start, stages.frames.keepStart);
  if (stages.zeroCross) {
    for (std::uint64_t back = 0; back <= stages.crossingReach && back <= start; ++back) {
      if (run.IsCrossing(start - back)) return start - back;
    }
  }
  return start;
}

// One past the sound, moved forward in the same way, within the run.
std::uint64_t MoveEnd(FrameRun& run, std::uint64_t end, const CutStages& stages) {
  if (stages.lowerThreshold >= 0) end = run.ForwardOverLevelsAbove(end, stages.lowerThreshold);
  end = std::min(run.Frames(), end + std::min(run.Frames() - end, stages.frames.keepEnd));
  if (stages.zeroCross) {
    for (std::uint64_t ahead = 0; ahead <= stages.crossingReach && end + ahead <= run.Frames(); ++ahead) {
      if (run.IsCrossing(end + ahead)) return end + ahead;
    }
  }
  return end;
}

// The frames that the trailing search cuts from its run, with the sound found to end at `soundEnd`.
std::uint64_t TrailingCut(FrameRun& run, std::uint64_t soundEnd, const CutStages& stages) {
  if (stages.ends == CutEnds::StartOnly) return 0;
  return run.Frames() - MoveEnd(run, soundEnd, stages);
}

// The canonical search sees the data that follows the leading cut as 16-bit values, paired into frames
// from the end of its final block: a final odd byte is dropped, and with an odd count of values the
// first one of the block belongs to no frame and stays. Sound in the block may go on before it, and so may
// the windows of its frames, over the frames paired in the same way.
KeptAudio SearchFinalBlock(SampleSource& source, const AudioLayout& layout, std::uint64_t keptFrom,
                           const CutStages& stages, std::uint8_t* buffer) {
  std::uint64_t dataLength = layout.dataEnd - keptFrom;
  std::uint64_t unsearched = UnsearchedDataLength(dataLength);
  std::uint64_t values = (dataLength - unsearched) / SampleSize;
  std::uint64_t unpaired = values % 2;
  std::uint64_t blockStart = keptFrom + unsearched + unpaired * SampleSize;
  FrameRun block(source, blockStart, values / 2, FrameSize, 2, stages.level, buffer,
                 FrameRun::Travel::Backward, (blockStart - keptFrom) / FrameSize);
  std::uint64_t soundEnd = EndOfSound(block, stages.frames, true);
  std::uint64_t cut = TrailingCut(block, soundEnd, stages);
  return {.offset = keptFrom,
          .length = unsearched + (values - 2 * cut) * SampleSize,
          .trailingFrames = cut,
          .framesAfterSound = block.Frames() - soundEnd};
}

// The any-WAV search looks back from the last whole frame to the end of the sound that the leading scan
// found the start of.
KeptAudio SearchTrailingFrames(SampleSource& source, const AudioLayout& layout, const LeadingCut& leading,
                               const CutStages& stages, std::uint8_t* buffer) {
  FrameRun sound(source, layout.dataOffset + leading.soundStart * layout.frameSize,
                 layout.WholeFrames() - leading.soundStart, layout.frameSize, layout.channels, stages.level,
                 buffer, FrameRun::Travel::Backward, leading.soundStart - leading.frames);
  std::uint64_t soundEnd = EndOfSound(sound, stages.frames, false);
  std::uint64_t cut = TrailingCut(sound, soundEnd, stages);
  std::uint64_t keptFrames = layout.WholeFrames() - leading.frames - cut;
  return {.offset = layout.dataOffset + leading.frames * layout.frameSize,
          .length = keptFrames * layout.frameSize,
          .trailingFrames = cut,
          .framesAfterSound = sound.Frames() - soundEnd};
}

}  // namespace

LeadingCut NoSoundIn(const AudioLayout& layout) { return {layout.WholeFrames(), layout.WholeFrames()}; }

LeadingCut ScanLeadingSilence(SampleSource& source, const AudioLayout& layout, const CutStages& stages,
                              std::uint8_t* buffer) {
  FrameRun frames(source, layout.dataOffset, layout.WholeFrames(), layout.frameSize, layout.channels,
                  stages.level, buffer, FrameRun::Travel::Forward);
  std::uint64_t soundStart = StartOfSound(frames, stages.frames);
  if (soundStart == frames.Frames()) return NoSoundIn(layout);
  if (stages.ends == CutEnds::EndOnly) return {soundStart, 0};
  return {soundStart, MoveStart(frames, soundStart, stages)};
}

KeptAudio SearchTrailingSilence(SampleSource& source, const AudioLayout& layout, const LeadingCut& leading,
                                const CutStages& stages, std::uint8_t* buffer) {
  KeptAudio kept{layout.dataOffset + leading.frames * layout.frameSize};
  if (leading.soundStart < layout.WholeFrames()) {
    kept = layout.rules == LayoutRules::Canonical
               ? SearchFinalBlock(source, layout, kept.offset, stages, buffer)
               : SearchTrailingFrames(source, layout, leading, stages, buffer);
  }
  kept.leadingFrames = leading.frames;
  kept.soundStart = leading.soundStart;
  return kept;
}

}  // namespace tarvel
