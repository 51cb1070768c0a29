#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "SilenceTest.h"
#include "WavLayout.h"

namespace tarvel {

// The two sets of layout rules of the planner: the one canonical 16-bit stereo header of 44 bytes, read
// as it has always been, or any PCM or float WAV, its chunks walked ("Accept any PCM WAV").
enum class LayoutRules { Canonical, AnyWav };

// Why a source does not fit the rules: one line of the log, and the batch goes on.
struct Rejection {
  std::string reason;
};

// A field inside a chunk in front of the data that the result carries with a new value: a `fact` chunk's
// frame count, or a `bext` chunk's time reference, which moves on by the frames cut at the start.
struct ChunkPatch {
  enum class Field { FrameCount, TimeReference };
  Field field;
  std::uint64_t offset;        // in the source
  std::uint64_t original = 0;  // the time reference as the source holds it
};

// What the header check finds out about a source: how its frames are stored, where they lie, and what
// surrounds them in the result.
struct AudioLayout {
  LayoutRules rules = LayoutRules::Canonical;
  SampleFormat format = SampleFormat::Signed16;
  std::uint16_t channels = 2;
  std::uint32_t frameSize = FrameSize;
  std::uint32_t sampleRate = 0;  // frames a second, as the header gives it
  std::uint64_t fileSize = 0;
  std::uint64_t dataOffset = HeaderSize;  // the first byte of the frames
  std::uint64_t dataEnd = HeaderSize;     // one past the last byte counted as data
  std::uint64_t afterData = 0;            // the first byte after the data chunk, kept as it is to the end

  // Canonical rules: the 44 header bytes as read, zeros where the source ended inside them.
  std::array<std::uint8_t, HeaderSize> header{};
  // Any-WAV rules: the fields to rewrite in the chunks between the form type and the data chunk.
  std::vector<ChunkPatch> patches;

  std::uint64_t WholeFrames() const { return (dataEnd - dataOffset) / frameSize; }
};

}  // namespace tarvel
