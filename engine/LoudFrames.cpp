#include "LoudFrames.h"

#include <algorithm>

#include "ParallelSearch.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// A run reads its first block small and each one after it twice the size of the one before, up to the
// largest: the sound of a short file, or sound near where a scan starts, is found by a small read, and a
// long silence still goes by large blocks.
constexpr std::size_t FirstBlockSize = 16384;

// The largest is smaller than the buffer, so that a block that the kernel copies in and the test then
// reads stays in the core's own cache (512 KiB of L2 on this kind of machine) between the two, where a
// whole buffer goes out to the shared cache and back: on 16 MiB of 24-bit silence in the page cache, 5 to
// 10 % less time than with blocks of the buffer's size. A frame larger than it is read whole.
constexpr std::size_t LargestBlockSize = 131072;

}  // namespace

FrameRun::FrameRun(File& source, std::uint64_t start, std::uint64_t frames, std::uint32_t frameSize,
                   std::uint16_t channels, const SilenceTest& test, std::uint8_t* buffer, Travel travel)
    : source_(source),
      start_(start),
      frames_(frames),
      frameSize_(frameSize),
      channels_(channels),
      test_(test),
      buffer_(buffer),
      travel_(travel),
      framesPerBlock_(std::max<std::uint64_t>(1, LargestBlockSize / frameSize)),
      reach_(
          std::min<std::uint64_t>(framesPerBlock_, std::max<std::uint64_t>(1, FirstBlockSize / frameSize))) {}

std::uint64_t FrameRun::NextReach() {
  std::uint64_t reach = reach_;
  reach_ = std::min(framesPerBlock_, 2 * reach_);
  return reach;
}

void FrameRun::ReadBlock(std::uint64_t first, std::uint64_t count) {
  blockFirst_ = first;
  blockFrames_ = count;
  auto bytes = static_cast<std::size_t>(count * frameSize_);
  source_.ExpectBytes(source_.ReadAt(start_ + first * frameSize_, buffer_, bytes), bytes);
  readBytes_ += bytes;
}

bool FrameRun::InBlock(std::uint64_t frame) const {
  return frame >= blockFirst_ && frame < blockFirst_ + blockFrames_;
}

bool FrameRun::SearchesInParallel(std::uint64_t from, std::uint64_t to) const {
  return WorthSearchingInParallel(readBytes_, (to - from) * frameSize_);
}

// The count of what the run read alone starts again after each search on two threads, so that a file of
// many clicks apart in a long silence starts a thread no more than once a long silence.
std::uint64_t FrameRun::SearchInParallel(std::uint64_t from, std::uint64_t to, LoudSearch search) {
  SearchResult result =
      SearchOnTwoThreads({source_, start_, frameSize_, channels_, test_}, from, to, search, buffer_);
  blockFirst_ = result.bufferFirst;
  blockFrames_ = result.bufferFrames;
  readBytes_ = 0;
  return result.answer;
}

// A block read for a question holds its frames and reaches on from them in the direction of travel, so
// that the questions that follow find their frames in it too.
std::uint64_t FrameRun::FirstLoudFrame(std::uint64_t from, std::uint64_t to) {
  while (from < to) {
    if (!InBlock(from)) {
      if (SearchesInParallel(from, to)) return SearchInParallel(from, to, LoudSearch::FirstLoud);
      std::uint64_t reach = NextReach();
      std::uint64_t end = std::min(to, from + reach);
      std::uint64_t first = travel_ == Travel::Forward ? from : end - std::min(end, reach);
      ReadBlock(first, std::min(reach, frames_ - first));
    }
    std::uint64_t count = std::min(to, blockFirst_ + blockFrames_) - from;
    auto samples = static_cast<std::size_t>(count * channels_);
    std::size_t firstLoud = test_.FirstLoudSample(buffer_ + (from - blockFirst_) * frameSize_, samples);
    if (firstLoud < samples) return from + firstLoud / channels_;
    from += count;
  }
  return to;
}

std::uint64_t FrameRun::EndOfLastLoudFrame(std::uint64_t from, std::uint64_t to) {
  while (to > from) {
    if (!InBlock(to - 1)) {
      if (SearchesInParallel(from, to)) return SearchInParallel(from, to, LoudSearch::LastLoud);
      std::uint64_t reach = NextReach();
      std::uint64_t first = std::max(from, to - std::min(to, reach));
      if (travel_ == Travel::Forward) {
        ReadBlock(first, std::min(reach, frames_ - first));
      } else {
        first = to - std::min(to, reach);
        ReadBlock(first, to - first);
      }
    }
    std::uint64_t first = std::max(from, blockFirst_);
    auto samples = static_cast<std::size_t>((to - first) * channels_);
    std::size_t end = test_.EndOfLastLoudSample(buffer_ + (first - blockFirst_) * frameSize_, samples);
    if (end > 0) return first + (end + channels_ - 1) / channels_;
    to = first;
  }
  return from;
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
