#pragma once

#include <cstdint>

#include "CutRules.h"
#include "File.h"
#include "ParallelSearch.h"
#include "SilenceTest.h"

namespace tarvel {

// A run of whole frames of the source, `frameSize` bytes each from `start`, asked where its loud frames
// lie. It reads through `buffer` (BufferSize bytes) and keeps the block last read, so that the small
// questions asked near one place cost no further reads; it reads ahead in the direction that its questions
// travel, in blocks that grow from a small first one to a largest size within the buffer. A long search past
// those first blocks goes on two threads.
class FrameRun {
 public:
  enum class Travel { Forward, Backward };

  FrameRun(File& source, std::uint64_t start, std::uint64_t frames, std::uint32_t frameSize,
           std::uint16_t channels, const SilenceTest& test, std::uint8_t* buffer, Travel travel);

  std::uint64_t Frames() const { return frames_; }

  // The first loud frame in [from, to), or `to` when none is.
  std::uint64_t FirstLoudFrame(std::uint64_t from, std::uint64_t to);

  // One past the last loud frame in [from, to), or `from` when none is.
  std::uint64_t EndOfLastLoudFrame(std::uint64_t from, std::uint64_t to);

 private:
  std::uint64_t NextReach();
  void ReadBlock(std::uint64_t first, std::uint64_t count);
  bool InBlock(std::uint64_t frame) const;
  bool SearchesInParallel(std::uint64_t from, std::uint64_t to) const;
  std::uint64_t SearchInParallel(std::uint64_t from, std::uint64_t to, LoudSearch search);

  File& source_;
  std::uint64_t start_;
  std::uint64_t frames_;
  std::uint32_t frameSize_;
  std::uint16_t channels_;
  const SilenceTest& test_;
  std::uint8_t* buffer_;
  Travel travel_;
  std::uint64_t framesPerBlock_;
  std::uint64_t reach_;          // the frames that the next block read may hold
  std::uint64_t readBytes_ = 0;  // read by the run's own blocks since its last search on two threads
  std::uint64_t blockFirst_ = 0;
  std::uint64_t blockFrames_ = 0;
};

// The first frame of the first burst of at least `rules.minSound` frames, or Frames() when there is none.
// A burst is a run of loud frames each at most `rules.maxGap` frames after the one before.
std::uint64_t StartOfSound(FrameRun& run, const CutFrames& rules);

// One past the last frame of the last burst of at least `rules.minSound` frames, or 0 when there is none.
// With `openAtStart`, the run may go on before its first frame, and a burst that could reach further back
// than that frame counts as sound whatever its length.
std::uint64_t EndOfSound(FrameRun& run, const CutFrames& rules, bool openAtStart);

}  // namespace tarvel
