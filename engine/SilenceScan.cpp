#include "SilenceScan.h"

#include <algorithm>

#include "WavLayout.h"

namespace tarvel {

namespace {

// The source's size was taken when its header was checked.
void ReadExactly(File& source, std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  source.ExpectBytes(source.ReadAt(offset, buffer, count), count);
}

// The largest whole number of frames that fits in the buffer.
std::size_t FramesPerBuffer(const AudioLayout& layout) { return BufferSize / layout.frameSize; }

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

// The canonical search sees the data that follows the leading cut as 16-bit values, paired into frames
// from the end of its final block: a final odd byte is dropped, and with an odd count of values the
// first one of the block belongs to no frame and stays.
KeptAudio SearchFinalBlock(File& source, const AudioLayout& layout, std::uint64_t keptFrom,
                           const SilenceTest& test, std::uint8_t* buffer) {
  std::uint64_t dataLength = layout.dataEnd - keptFrom;
  std::uint64_t unsearched = UnsearchedDataLength(dataLength);
  std::size_t finalBlock = static_cast<std::size_t>(dataLength - unsearched);
  ReadExactly(source, keptFrom + unsearched, buffer, finalBlock);
  std::size_t values = finalBlock / SampleSize;
  std::size_t silentFrames = (values - test.EndOfLastLoudSample(buffer, values)) / 2;
  return {keptFrom, unsearched + (values - 2 * silentFrames) * SampleSize, 0, silentFrames};
}

// The any-WAV search reads whole buffers of frames backwards from the last whole frame until it meets a
// loud one; the leading scan has already found that one exists.
KeptAudio SearchTrailingFrames(File& source, const AudioLayout& layout, std::uint64_t keptFrom,
                               const SilenceTest& test, std::uint8_t* buffer) {
  std::uint64_t frames = (layout.dataEnd - keptFrom) / layout.frameSize;
  std::uint64_t silentFrames = 0;
  while (silentFrames < frames) {
    std::uint64_t block = std::min<std::uint64_t>(FramesPerBuffer(layout), frames - silentFrames);
    std::uint64_t blockStart = keptFrom + (frames - silentFrames - block) * layout.frameSize;
    ReadExactly(source, blockStart, buffer, static_cast<std::size_t>(block * layout.frameSize));
    std::size_t samples = static_cast<std::size_t>(block * layout.channels);
    std::size_t end = test.EndOfLastLoudSample(buffer, samples);
    std::uint64_t loudFrames = (end + layout.channels - 1) / layout.channels;
    silentFrames += block - loudFrames;
    if (loudFrames > 0) break;
  }
  return {keptFrom, (frames - silentFrames) * layout.frameSize, 0, silentFrames};
}

}  // namespace

std::uint64_t ScanLeadingSilence(File& source, const AudioLayout& layout, const SilenceTest& test,
                                 std::uint8_t* buffer) {
  std::uint64_t frames = layout.WholeFrames();
  std::uint64_t silentFrames = 0;
  while (silentFrames < frames) {
    std::uint64_t block = std::min<std::uint64_t>(FramesPerBuffer(layout), frames - silentFrames);
    ReadExactly(source, layout.dataOffset + silentFrames * layout.frameSize, buffer,
                static_cast<std::size_t>(block * layout.frameSize));
    std::size_t firstLoud = test.FirstLoudSample(buffer, static_cast<std::size_t>(block * layout.channels));
    silentFrames += firstLoud / layout.channels;
    if (firstLoud < block * layout.channels) break;
  }
  return silentFrames;
}

KeptAudio SearchTrailingSilence(File& source, const AudioLayout& layout, std::uint64_t leadingFrames,
                                const SilenceTest& test, std::uint8_t* buffer) {
  KeptAudio kept{layout.dataOffset + leadingFrames * layout.frameSize};
  if (leadingFrames < layout.WholeFrames()) {
    kept = layout.rules == LayoutRules::Canonical
               ? SearchFinalBlock(source, layout, kept.offset, test, buffer)
               : SearchTrailingFrames(source, layout, kept.offset, test, buffer);
  }
  kept.leadingFrames = leadingFrames;
  return kept;
}

}  // namespace tarvel
