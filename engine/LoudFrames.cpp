#include "LoudFrames.h"

#include <algorithm>

#include "ParallelSearch.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// A run's blocks grow from FirstBlockSize up to the largest, so that a long silence still goes by large
// blocks. The largest is smaller than the buffer, so that a block that the kernel copies in and the test then
// reads stays in the core's own cache (512 KiB of L2 on this kind of machine) between the two, where a
// whole buffer goes out to the shared cache and back: on 16 MiB of 24-bit silence in the page cache, 5 to
// 10 % less time than with blocks of the buffer's size. A frame larger than it is read whole.
constexpr std::size_t LargestBlockSize = 131072;

}  // namespace

FrameRun::FrameRun(SampleSource& source, std::uint64_t start, std::uint64_t frames, std::uint32_t frameSize,
                   std::uint16_t channels, const FrameLevel& level, std::uint8_t* buffer, Travel travel,
                   std::uint64_t framesBefore)
    : source_(source),
      start_(start),
      frames_(frames),
      frameSize_(frameSize),
      channels_(channels),
      level_(level),
      buffer_(buffer),
      travel_(travel),
      before_(framesBefore),
      dataFrames_(framesBefore + frames),
      framesPerBlock_(std::max<std::uint64_t>(1, LargestBlockSize / frameSize)),
      reach_(
          std::min<std::uint64_t>(framesPerBlock_, std::max<std::uint64_t>(1, FirstBlockSize / frameSize))) {}

std::uint64_t FrameRun::NextReach() {
  std::uint64_t reach = reach_;
  reach_ = std::min(framesPerBlock_, 2 * reach_);
  return reach;
}

// The frames [first, first + count) of the run, and the frames that their windows read around them.
void FrameRun::ReadBlock(std::uint64_t first, std::uint64_t count) {
  std::uint64_t from = first + before_;
  ReadData(from - std::min(from, level_.Before()), std::min(dataFrames_, from + count + level_.After()));
}

// The frames [dataFirst, dataEnd) of the data; those of the run whose windows they hold become usable.
// A block that its windows make larger than the buffer is read into a block of its own.
void FrameRun::ReadData(std::uint64_t dataFirst, std::uint64_t dataEnd) {
  auto bytes = static_cast<std::size_t>((dataEnd - dataFirst) * frameSize_);
  std::uint8_t* into = buffer_;
  if (bytes > BufferSize) {
    wideBlock_.resize(bytes);
    into = wideBlock_.data();
  }
  std::uint64_t offset = start_ - before_ * frameSize_ + dataFirst * frameSize_;
  source_.ExpectBytes(source_.ReadAt(offset, into, bytes), bytes);
  readBytes_ += bytes;
  Held(dataFirst, dataEnd, into != buffer_);
}

// The block now holds the frames [dataFirst, dataEnd) of the data.
void FrameRun::Held(std::uint64_t dataFirst, std::uint64_t dataEnd, bool inWide) {
  blockFirst_ = dataFirst;
  blockFrames_ = dataEnd - dataFirst;
  blockInWide_ = inWide;
  decodedValid_ = false;
  std::uint64_t usableFrom = dataFirst == 0 ? 0 : dataFirst + level_.Before();
  std::uint64_t usableTo = dataEnd == dataFrames_ ? dataEnd : dataEnd - std::min(dataEnd, level_.After());
  usableFirst_ = usableFrom - std::min(usableFrom, before_);
  usableEnd_ = std::max(usableFirst_, usableTo - std::min(usableTo, before_));
}

bool FrameRun::InBlock(std::uint64_t frame) const { return frame >= usableFirst_ && frame < usableEnd_; }

bool FrameRun::HoldsData(std::uint64_t dataFirst, std::uint64_t dataEnd) const {
  return dataFirst >= blockFirst_ && dataEnd <= blockFirst_ + blockFrames_;
}

// Reads a block that holds the frames [dataFirst, dataEnd) and reaches on from them in the direction of
// travel, unless the block held holds them already.
void FrameRun::Hold(std::uint64_t dataFirst, std::uint64_t dataEnd) {
  if (HoldsData(dataFirst, dataEnd)) return;
  std::uint64_t frames = std::max(dataEnd - dataFirst, framesPerBlock_);
  if (travel_ == Travel::Forward) {
    ReadData(dataFirst, std::min(dataFrames_, dataFirst + frames));
  } else {
    ReadData(dataEnd - std::min(dataEnd, frames), dataEnd);
  }
}

const std::uint8_t* FrameRun::Stored() const { return blockInWide_ ? wideBlock_.data() : buffer_; }

DecodedFrames FrameRun::Values() {
  if (!decodedValid_) {
    decoded_.resize(static_cast<std::size_t>(blockFrames_ * channels_));
    DecodeSamples(level_.Format(), Stored(), decoded_.size(), decoded_.data());
    decodedValid_ = true;
  }
  return {decoded_.data(), blockFirst_, blockFrames_, channels_};
}

bool FrameRun::SearchesInParallel(std::uint64_t from, std::uint64_t to) const {
  return WorthSearchingInParallel(readBytes_, (to - from) * frameSize_);
}

// The search reads its chunks into the run's buffer, so the run holds no block after it: the questions
// that follow read their own, near the answer, at a cost far below that of the search. The count of what
// the run read alone starts again after each search on two threads, so that a file of many clicks apart in
// a long silence starts a thread no more than once a long silence.
std::uint64_t FrameRun::SearchInParallel(std::uint64_t from, std::uint64_t to, LoudSearch search) {
  std::uint64_t answer =
      SearchOnTwoThreads({source_, start_, frameSize_, channels_, level_.Test()}, from, to, search, buffer_);
  Held(0, 0, false);
  readBytes_ = 0;
  return answer;
}

// A window whose samples all lie within the threshold is quiet, so the search of samples on two threads
// that answers the peak's question passes over the frames whose windows hold no loud sample, and the
// windows are measured from there. Forward, from `from`: the samples searched start with its window,
// within the run; the frames in front of the window of the first loud sample are quiet.
std::uint64_t FrameRun::PastQuietWindows(std::uint64_t from, std::uint64_t to) {
  std::uint64_t loud = SearchInParallel(from - level_.Before(), to, LoudSearch::FirstLoud);
  return std::max(from, loud - std::min(loud, level_.After()));
}

// Backward, from `to`: the samples searched end with the window of its last frame, within the run; the
// frames after the window of the last loud sample are quiet.
std::uint64_t FrameRun::BeforeQuietWindows(std::uint64_t from, std::uint64_t to) {
  std::uint64_t end = SearchInParallel(from, to + level_.After(), LoudSearch::LastLoud);
  return std::min(to, end + level_.Before());
}

// A block read for a question holds its frames and reaches on from them in the direction of travel, so
// that the questions that follow find their frames in it too.
std::uint64_t FrameRun::FirstLoudFrame(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    if (!InBlock(from) && SearchesInParallel(from, to)) {
      if (level_.IsPeak()) return SearchInParallel(from, to, LoudSearch::FirstLoud);
      if (from >= level_.Before()) {
        from = PastQuietWindows(from, to);
        continue;
      }
    }
    if (!InBlock(from)) {
      std::uint64_t reach = NextReach();
      std::uint64_t end = std::min(to, from + reach);
      std::uint64_t first = travel_ == Travel::Forward ? from : end - std::min(end, reach);
      ReadBlock(first, std::min(reach, frames_ - first));
    }
    std::uint64_t count = std::min(to, usableEnd_) - from;
    std::uint64_t first = from + before_;
    std::uint64_t loud = level_.FirstLoud(*this, dataFrames_, first, first + count);
    if (loud < first + count) return loud - before_;
    from += count;
  }
  return to;
}

std::uint64_t FrameRun::EndOfLastLoudFrame(std::uint64_t from, std::uint64_t to) {
  while (to > from) {
    if (!InBlock(to - 1) && SearchesInParallel(from, to)) {
      if (level_.IsPeak()) return SearchInParallel(from, to, LoudSearch::LastLoud);
      if (frames_ - to >= level_.After()) {
        to = BeforeQuietWindows(from, to);
        continue;
      }
    }
    if (!InBlock(to - 1)) {
      std::uint64_t reach = NextReach();
      std::uint64_t first = std::max(from, to - std::min(to, reach));
      if (travel_ == Travel::Forward) {
        ReadBlock(first, std::min(reach, frames_ - first));
      } else {
        first = to - std::min(to, reach);
        ReadBlock(first, to - first);
      }
    }
    std::uint64_t first = std::max(from, usableFirst_);
    std::uint64_t end = level_.EndOfLastLoud(*this, dataFrames_, first + before_, to + before_);
    if (end > first + before_) return end - before_;
    to = first;
  }
  return from;
}

// A block at a time, each holding the windows of its frames, one window slid along it.
std::uint64_t FrameRun::BackOverLevelsAbove(std::uint64_t start, double lower) {
  while (start > 0) {
    std::uint64_t to = start + before_;
    std::uint64_t from = to - std::min(start, framesPerBlock_);
    Hold(from - std::min(from, level_.Before()), std::min(dataFrames_, to + level_.After()));
    std::uint64_t above = level_.FramesAbove(Values(), dataFrames_, from, to, lower, true);
    start -= above;
    if (above < to - from) break;
  }
  return start;
}

std::uint64_t FrameRun::ForwardOverLevelsAbove(std::uint64_t end, double lower) {
  while (end < frames_) {
    std::uint64_t from = end + before_;
    std::uint64_t to = from + std::min(frames_ - end, framesPerBlock_);
    Hold(from - std::min(from, level_.Before()), std::min(dataFrames_, to + level_.After()));
    std::uint64_t above = level_.FramesAbove(Values(), dataFrames_, from, to, lower, false);
    end += above;
    if (above < to - from) break;
  }
  return end;
}

bool FrameRun::IsCrossing(std::uint64_t frame) {
  std::uint64_t at = frame + before_;
  if (at == 0 || frame == frames_) return true;
  Hold(at - 1, at + 1);
  return IsZeroCrossing(Values(), at, level_.Format());
}

// Every loud frame within the largest gap after a burst's last one belongs to it, so the burst is followed
// a gap at a time, to the last loud frame in each, and only as far as it must to know that it is long
// enough.
std::uint64_t StartOfSound(FrameRun& run, const CutFrames& rules) {
  const std::uint64_t frames = run.Frames();
  for (std::uint64_t from = 0; from < frames;) {
    std::uint64_t first = run.FirstLoudFrame(from, frames);
    if (first == frames) break;
    std::uint64_t last = first;
    while (last - first + 1 < rules.minSound) {
      std::uint64_t end = run.EndOfLastLoudFrame(last + 1, std::min(frames, last + 1 + rules.maxGap));
      if (end == last + 1) break;
      last = end - 1;
    }
    if (last - first + 1 >= rules.minSound) return first;
    from = last + 1 + rules.maxGap;
  }
  return frames;
}

// The same backwards: a burst is followed a gap at a time, to the first loud frame in each.
std::uint64_t EndOfSound(FrameRun& run, const CutFrames& rules, bool openAtStart) {
  for (std::uint64_t to = run.Frames(); to > 0;) {
    std::uint64_t end = run.EndOfLastLoudFrame(0, to);
    if (end == 0) break;
    std::uint64_t first = end - 1;
    bool reachesBack = false;
    while (end - first < rules.minSound) {
      std::uint64_t from = first - std::min(first, rules.maxGap);
      reachesBack = first < rules.maxGap;
      std::uint64_t previous = run.FirstLoudFrame(from, first);
      if (previous == first) break;
      first = previous;
      reachesBack = false;
    }
    if (end - first >= rules.minSound || (openAtStart && reachesBack)) return end;
    if (first <= rules.maxGap) break;
    to = first - rules.maxGap;
  }
  return 0;
}

}  // namespace tarvel
