#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "SilenceTest.h"
#include "WavLayout.h"

namespace tarvel {

// The two sets of layout rules of the planner: the one canonical 16-bit stereo header of 44 bytes, read
// as it has always been, or any uncompressed file of the WAV and AIFF families, its chunks walked
// ("Accept any PCM file").
enum class LayoutRules { Canonical, AnyWav };

// The unit that reads a container and lays out its results (Container.h).
class Container;

// Why a source does not fit the rules: one line of the log, and the batch goes on.
struct Rejection {
  std::string reason;
};

// What the header check finds out about a source: how its frames are stored, where they lie, and what
// surrounds them in the result.
struct AudioLayout {
  LayoutRules rules = LayoutRules::Canonical;
  const Container* container = nullptr;  // the one that read the header
  SampleFormat format = SampleFormat::Signed16;
  std::uint16_t channels = 2;
  std::uint32_t frameSize = FrameSize;
  std::uint32_t sampleRate = 0;  // frames per second, 0 where the file's own rate does not fit
  std::uint64_t fileSize = 0;
  std::uint64_t dataOffset = HeaderSize;  // the first byte of the frames
  std::uint64_t dataEnd = HeaderSize;     // one past the last byte counted as data
  std::uint64_t afterData = 0;            // the first byte after the data chunk, kept as it is to the end

  // The source's first bytes as read, zeros where the source ended inside them: the 44 header bytes under
  // the canonical rules, the form header (its first 12 bytes) under the others.
  std::array<std::uint8_t, HeaderSize> header{};

  // Any-file rules: where the container's own header ends and where the chunk that holds the frames
  // starts. The fields inside the other chunks that follow the cut are found again when the result is
  // written.
  std::uint64_t formHeaderSize = 0;
  std::uint64_t dataHeader = 0;

  std::uint64_t WholeFrames() const { return (dataEnd - dataOffset) / frameSize; }
};

// The layout a reader of the any-file rules starts from: its container, the file's size and the size of
// the container's own header.
inline AudioLayout AnyFileLayout(const Container& container, std::uint64_t fileSize,
                                 std::uint64_t formHeaderSize) {
  AudioLayout layout;
  layout.rules = LayoutRules::AnyWav;
  layout.container = &container;
  layout.fileSize = fileSize;
  layout.formHeaderSize = formHeaderSize;
  return layout;
}

}  // namespace tarvel
