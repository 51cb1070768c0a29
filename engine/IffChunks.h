#pragma once

#include <cstdint>
#include <vector>

#include "BigEndian.h"
#include "ConversionPlan.h"
#include "FourCC.h"
#include "LittleEndian.h"
#include "SilenceScan.h"

namespace tarvel {

// What RIFF, RF64 and AIFF share: a form header of a tag, a 32-bit size and the form type, then chunks of
// a four-character id, a 32-bit size and that many bytes, with a pad byte after an odd size. RIFF and RF64
// store their sizes little-endian, AIFF big-endian.
inline constexpr std::uint64_t FormHeaderSize = 12;
inline constexpr std::uint64_t ChunkHeaderSize = 8;

enum class ByteOrder { Little, Big };

// Where the chunk after one whose payload starts at `payload` begins: past its pad byte.
inline std::uint64_t ChunkEnd(std::uint64_t payload, std::uint64_t size) { return payload + size + size % 2; }

// A chunk's header, its id and its size, as the result holds it.
inline std::vector<std::uint8_t> ChunkHeader(FourCC id, std::uint64_t size, ByteOrder order) {
  std::vector<std::uint8_t> bytes(id.begin(), id.end());
  bytes.resize(ChunkHeaderSize);
  if (order == ByteOrder::Little) {
    StoreUint32(bytes.data() + 4, static_cast<std::uint32_t>(size));
  } else {
    StoreBigUint32(bytes.data() + 4, static_cast<std::uint32_t>(size));
  }
  return bytes;
}

// The kept frames, then the pad byte that a chunk of odd size takes.
inline void AddFramesAndPadByte(ConversionPlan& plan, const KeptAudio& kept, std::uint64_t chunkSize) {
  plan.AddSourceRange(kept.offset, kept.offset + kept.length);
  if (chunkSize % 2 != 0) plan.AddBytes({0});
}

}  // namespace tarvel
