#pragma once

#include <cstdint>
#include <vector>

#include "CutRules.h"
#include "FrameLevel.h"
#include "ParallelSearch.h"
#include "SampleSource.h"

namespace tarvel {

// The bytes of the first block that a run reads: the sound of a short file, or sound near where a scan
// starts, is found by a small read, and each block after it is twice the size of the one before.
constexpr std::size_t FirstBlockSize = 16384;

// A run of whole frames of the source, `frameSize` bytes each from `start`, asked where its loud frames
// lie by the file's level stage. It reads through `buffer` (BufferSize bytes) and keeps the block last read,
// so that the small questions asked near one place cost no further reads; it reads ahead in the direction
// that its questions travel, in blocks that grow from a small first one to a largest size within the
// buffer. A long search past those first blocks goes on two threads. The data that the level's windows see
// may begin `framesBefore` frames before the run; it ends with the run.
class FrameRun : private HeldFrames {
 public:
  enum class Travel { Forward, Backward };

  FrameRun(SampleSource& source, std::uint64_t start, std::uint64_t frames, std::uint32_t frameSize,
           std::uint16_t channels, const FrameLevel& level, std::uint8_t* buffer, Travel travel,
           std::uint64_t framesBefore = 0);

  std::uint64_t Frames() const { return frames_; }

  // The frame that the sound's start moves back to, over the frames before it whose level lies above
  // `lower`; and the end moved forward in the same way, within the run.
  std::uint64_t BackOverLevelsAbove(std::uint64_t start, double lower);
  std::uint64_t ForwardOverLevelsAbove(std::uint64_t end, double lower);

  // Whether the cut may fall in front of frame `frame` (0 to Frames()) without a click: a zero crossing,
  // or the start or the end of the data.
  bool IsCrossing(std::uint64_t frame);

  // The first loud frame in [from, to), or `to` when none is.
  std::uint64_t FirstLoudFrame(std::uint64_t from, std::uint64_t to);

  // One past the last loud frame in [from, to), or `from` when none is.
  std::uint64_t EndOfLastLoudFrame(std::uint64_t from, std::uint64_t to);

 private:
  std::uint64_t NextReach();
  void ReadBlock(std::uint64_t first, std::uint64_t count);
  void ReadData(std::uint64_t dataFirst, std::uint64_t dataEnd);
  void Held(std::uint64_t dataFirst, std::uint64_t dataEnd, bool inWide);
  bool InBlock(std::uint64_t frame) const;
  bool HoldsData(std::uint64_t dataFirst, std::uint64_t dataEnd) const;
  void Hold(std::uint64_t dataFirst, std::uint64_t dataEnd);
  std::uint64_t FirstHeld() const override { return blockFirst_; }
  const std::uint8_t* Stored() const override;
  DecodedFrames Values() override;
  bool SearchesInParallel(std::uint64_t from, std::uint64_t to) const;
  std::uint64_t SearchInParallel(std::uint64_t from, std::uint64_t to, LoudSearch search);
  std::uint64_t PastQuietWindows(std::uint64_t from, std::uint64_t to);
  std::uint64_t BeforeQuietWindows(std::uint64_t from, std::uint64_t to);

  SampleSource& source_;
  std::uint64_t start_;
  std::uint64_t frames_;
  std::uint32_t frameSize_;
  std::uint16_t channels_;
  const FrameLevel& level_;
  std::uint8_t* buffer_;
  Travel travel_;
  std::uint64_t before_;                 // frames of the data in front of the run
  std::uint64_t dataFrames_;             // the frames that the windows may read: before_ and the run's
  std::vector<std::uint8_t> wideBlock_;  // a block that its windows make larger than the buffer
  std::vector<std::int32_t> decoded_;
  bool decodedValid_ = false;
  bool blockInWide_ = false;
  std::uint64_t framesPerBlock_;
  std::uint64_t reach_;          // the frames that the next block read may hold
  std::uint64_t readBytes_ = 0;  // read by the run's own blocks since its last search on two threads
  // The frames held, counted in the data: every one read, and those of the run whose windows it holds.
  std::uint64_t blockFirst_ = 0;
  std::uint64_t blockFrames_ = 0;
  std::uint64_t usableFirst_ = 0;
  std::uint64_t usableEnd_ = 0;
};

// The first frame of the first burst of at least `rules.minSound` frames, or Frames() when there is none.
// A burst is a run of loud frames each at most `rules.maxGap` frames after the one before.
std::uint64_t StartOfSound(FrameRun& run, const CutFrames& rules);

// One past the last frame of the last burst of at least `rules.minSound` frames, or 0 when there is none.
// With `openAtStart`, the run may go on before its first frame, and a burst that could reach further back
// than that frame counts as sound whatever its length.
std::uint64_t EndOfSound(FrameRun& run, const CutFrames& rules, bool openAtStart);

}  // namespace tarvel
