/*
 * Presents a FLAC stream as a random-access source of 32-bit little-endian sample frames. ReadAt
 * turns a byte offset into a sample number and asks FrameHolding for the frame that holds it.
 * FrameHolding walks forward with the FlacFrameWalk, or back with its FrameBefore, from the
 * nearest of the first, the last and the last-found frame. The frame is then decoded once into a
 * cache keyed by its offset, and its samples are copied shifted to the top bits. A failed walk or
 * decode sets damaged_, after which every read is filled rather than decoded.
 */
#include "FlacSamples.h"

#include <algorithm>

#include "LittleEndian.h"

namespace tarvel {

namespace {

constexpr std::size_t WalkBufferSize = 262144;

bool Holds(const FlacFrame& frame, std::uint64_t sample) {
  // Half-open: a frame that starts at 4096 with 4096 samples holds samples 4096 through 8191.
  return sample >= frame.firstSample && sample < frame.firstSample + frame.header.blockSize;
}

void StoreUint32At(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

FlacSamples::FlacSamples(File& source, const FlacStreamEnds& ends)
    : source_(source),
      head_(ends.head),
      shape_(ends.shape),
      first_(*ends.first),
      last_(*ends.last),
      cursor_(*ends.first),
      walkBuffer_(WalkBufferSize),
      walk_(source, head_, shape_, walkBuffer_.data(), walkBuffer_.size()),
      decoder_(head_.streamInfoBytes) {}

void FlacSamples::ExpectBytes(std::uint64_t got, std::uint64_t expected) const {
  source_.ExpectBytes(got, expected);
}

std::optional<FlacFrame> FlacSamples::FrameAfter(const FlacFrame& frame) {
  // The walk restarts just past this frame, with the index and first sample that follow it, so it
  // does not matter where the walk was left.
  walk_.StartAt(frame.offset + frame.length, frame.index + 1, frame.firstSample + frame.header.blockSize);
  std::optional<FlacFrame> next = walk_.Next();
  // Running out at the stream's end is not damage; only a walk that failed marks the source
  // damaged.
  if (!next && walk_.Damaged()) damaged_ = true;
  return next;
}

// Walks from the known frame nearest to `sample`: forward from the last one that starts at or before it,
// or back from the first one that starts after it.
std::optional<FlacFrame> FlacSamples::FrameHolding(std::uint64_t sample) {
  if (sample >= TotalSamples() || damaged_) return std::nullopt;
  const FlacFrame* before = &first_;
  const FlacFrame* after = nullptr;
  for (const FlacFrame* known : {&cursor_, &last_}) {
    if (known->firstSample <= sample) {
      if (known->firstSample > before->firstSample) before = known;
    } else if (after == nullptr || known->firstSample < after->firstSample) {
      after = known;
    }
  }
  FlacFrame frame = *before;
  // The later frame is used only when it is strictly nearer. For sample 1000 with known frames at
  // 0 and 1500, the search walks back from 1500, since 500 < 1000.
  if (after != nullptr && after->firstSample - sample < sample - before->firstSample) {
    frame = *after;
    while (!Holds(frame, sample)) {
      std::optional<FlacFrame> previous = walk_.FrameBefore(frame.offset, frame);
      if (!previous) {
        damaged_ = true;
        return std::nullopt;
      }
      // The index is counted down from the frame after it, keeping it in the walk's own numbering
      // rather than the number read from the header.
      if (!shape_.variableBlocks) previous->index = frame.index - 1;
      frame = *previous;
    }
  } else {
    while (!Holds(frame, sample)) {
      std::optional<FlacFrame> next = FrameAfter(frame);
      if (!next) {
        damaged_ = true;
        return std::nullopt;
      }
      frame = *next;
    }
  }
  // The found frame becomes the third starting point, so a later read nearby walks only from here.
  cursor_ = frame;
  return frame;
}

bool FlacSamples::Decode(const FlacFrame& frame, std::vector<std::int32_t>& samples) {
  frameBytes_.resize(frame.length);
  source_.ExpectBytes(source_.ReadAt(frame.offset, frameBytes_.data(), frameBytes_.size()), frame.length);
  if (!decoder_.Decode(frameBytes_.data(), frameBytes_.size(), samples) ||
      samples.size() != std::size_t{frame.header.blockSize} * shape_.channels) {
    damaged_ = true;
    return false;
  }
  return true;
}

bool FlacSamples::DecodeCached(const FlacFrame& frame) {
  // Repeated reads within one frame decode it once.
  if (cachedOffset_ == frame.offset) return true;
  // The key is dropped before decoding, so a failed decode leaves no match against a partly
  // overwritten cache.
  cachedOffset_.reset();
  if (!Decode(frame, cached_)) return false;
  cachedOffset_ = frame.offset;
  return true;
}

std::size_t FlacSamples::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t frameSize = FrameSize();
  // Reads past the last sample are cut short: with 2 channels the frame size is 8, so 1000 samples
  // end at byte 8000.
  std::uint64_t end = std::min<std::uint64_t>(offset + count, TotalSamples() * frameSize);
  // 16-bit samples shift by 16, so a value of 1 becomes 0x00010000.
  std::uint32_t shift = 32 - shape_.bitsPerSample;
  std::size_t done = 0;
  while (offset + done < end) {
    std::uint64_t at = offset + done;
    std::uint64_t sample = at / frameSize;
    std::optional<FlacFrame> frame = damaged_ ? std::nullopt : FrameHolding(sample);
    if (!frame || !DecodeCached(*frame)) {
      // Loud, so that no scan goes on through a stream that will be rejected.
      std::fill(buffer + done, buffer + (end - offset), 0x80);
      return static_cast<std::size_t>(end - offset);
    }
    // The copy stops at this frame's end, and the loop goes on with the frame after it.
    std::uint64_t frameEnd = (frame->firstSample + frame->header.blockSize) * frameSize;
    std::uint64_t until = std::min(end, frameEnd);
    // Whole samples of 4 bytes; the scans ask for whole frames.
    std::uint64_t first = (at - frame->firstSample * frameSize) / 4;
    std::uint64_t samples = (until - at) / 4;
    for (std::uint64_t i = 0; i < samples; ++i) {
      // Shifting the unsigned cast keeps the sign in the top bit: -1 at 16 bits becomes
      // 0xFFFF0000.
      StoreUint32At(buffer + done + 4 * i, static_cast<std::uint32_t>(cached_[first + i]) << shift);
    }
    done += static_cast<std::size_t>(until - at);
  }
  return done;
}

}  // namespace tarvel
