#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FlacStream.h"

namespace tarvel {

// Decodes frames of one stream one at a time, in any order, with libFLAC: the decoder is given the
// stream's STREAMINFO once, then each frame's bytes alone. One decoder serves one thread.
class FlacFrameDecoder {
 public:
  explicit FlacFrameDecoder(const std::array<std::uint8_t, FlacStreamInfoSize>& streamInfo);
  ~FlacFrameDecoder();
  FlacFrameDecoder(const FlacFrameDecoder&) = delete;
  FlacFrameDecoder& operator=(const FlacFrameDecoder&) = delete;

  // Decodes the frame of `size` bytes at `bytes` into `samples`: its block size times the channels,
  // interleaved, each right-justified. False where libFLAC finds it damaged.
  bool Decode(const std::uint8_t* bytes, std::size_t size, std::vector<std::int32_t>& samples);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Encodes `count` interleaved frames of samples as one FLAC frame at flac's own default level, with the
// stream's parameters: its header numbers it frame 0 of a fixed-block-size stream.
std::vector<std::uint8_t> EncodeFlacFrame(const std::int32_t* samples, std::uint32_t count,
                                          const FlacStreamInfo& info);

// Gives an encoded frame another blocking strategy and number: its header is rewritten and both CRCs
// computed again.
std::vector<std::uint8_t> RenumberFlacFrame(const std::vector<std::uint8_t>& frame, bool variableBlocks,
                                            std::uint64_t number);

}  // namespace tarvel
