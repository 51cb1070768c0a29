#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvel {

// The one layout accepted: a 44-byte header (RIFF header, a 16-byte format chunk, the head of the data
// chunk), then 16-bit stereo sample frames to the end of the file. All fields are little-endian.
inline constexpr std::size_t HeaderSize = 44;
inline constexpr std::size_t FrameSize = 4;  // left sample, then right sample
inline constexpr std::size_t SampleSize = 2;

inline constexpr std::size_t RiffSizeOffset = 4;
inline constexpr std::size_t DataSizeOffset = 40;

// The largest file whose two size fields can still describe it: file size - 8 must fit in 32 bits.
inline constexpr std::uint64_t MaxFileSize = std::uint64_t{0xFFFFFFFF} + 8;

// Work buffer of each trimming pass, block sizes of the copies, and the reach of the trailing search.
// Decimal sizes on purpose: they fix which bytes the trailing search can see.
inline constexpr std::size_t BufferSize = 1024000;
inline constexpr std::size_t CopyChunkSize = 256000;
inline constexpr std::size_t TailLimit = 1536000;

// Names of the two working files; the batch places them in the folder of the source.
inline constexpr const char* WorkFile1Name = "TEMPWAV1.WAV";
inline constexpr const char* WorkFile2Name = "TEMPWAV2.WAV";

// Written as a plain load where the machine is little-endian, so that loops over samples vectorise.
inline std::int16_t LoadSample(const std::uint8_t* bytes) {
  std::uint16_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) {
    value = static_cast<std::uint16_t>(value << 8 | value >> 8);
  }
  return static_cast<std::int16_t>(value);
}

inline void StoreUint32(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace tarvel
