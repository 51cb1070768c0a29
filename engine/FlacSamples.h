#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "File.h"
#include "FlacCodec.h"
#include "FlacStream.h"
#include "SampleSource.h"

namespace tarvel {

// The frames of a FLAC stream decoded, as the scans read them: a file of 32-bit little-endian frames, each
// sample of B bits shifted up by 32 - B, so that the 32-bit silence test counts it 2^(16 - B) times its
// value. Only the frames asked for are found and decoded, from the nearest frame known: the first, the
// last, or the one asked for last. Reads are serialised, so that two threads may share it.
//
// A stream found damaged on the way reads on as loud samples, so that the scans end at once, and Damaged()
// says so.
class FlacSamples : public SampleSource {
 public:
  // A stream of at least one frame.
  FlacSamples(File& source, const FlacStreamEnds& ends);

  std::uint64_t TotalSamples() const { return last_.firstSample + last_.header.blockSize; }
  std::uint32_t FrameSize() const { return 4 * shape_.channels; }
  bool Damaged() const { return damaged_; }

  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;
  void ExpectBytes(std::uint64_t got, std::uint64_t expected) const override;

  // The frame that holds `sample`, and the one after a frame; nothing where the stream is damaged on the
  // way.
  std::optional<FlacFrame> FrameHolding(std::uint64_t sample);
  std::optional<FlacFrame> FrameAfter(const FlacFrame& frame);

  // A frame's samples, right-justified and interleaved; false where it does not decode.
  bool Decode(const FlacFrame& frame, std::vector<std::int32_t>& samples);

 private:
  bool DecodeCached(const FlacFrame& frame);

  File& source_;
  FlacHead head_;
  FlacStreamShape shape_;
  FlacFrame first_;
  FlacFrame last_;
  FlacFrame cursor_;
  std::vector<std::uint8_t> walkBuffer_;
  FlacFrameWalk walk_;
  FlacFrameDecoder decoder_;
  std::vector<std::uint8_t> frameBytes_;
  std::optional<std::uint64_t> cachedOffset_;
  std::vector<std::int32_t> cached_;
  std::mutex mutex_;
  bool damaged_ = false;
};

}  // namespace tarvel
