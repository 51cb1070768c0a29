#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// The canonical layout: a 44-byte header (RIFF header, a 16-byte format chunk, the head of the data
// chunk), then 16-bit stereo sample frames to the end of the file. All fields are little-endian.
inline constexpr std::size_t HeaderSize = 44;
inline constexpr std::size_t FrameSize = 4;  // left sample, then right sample
inline constexpr std::size_t SampleSize = 2;

inline constexpr std::size_t RiffSizeOffset = 4;
inline constexpr std::size_t SampleRateOffset = 24;
inline constexpr std::size_t DataSizeOffset = 40;

// The largest value of a 32-bit size field; in RF64 it says that the ds64 chunk holds the size.
inline constexpr std::uint32_t LargestSize32 = 0xFFFFFFFF;

// The largest file whose size fields can still describe it: file size - 8 must fit in 32 bits.
inline constexpr std::uint64_t MaxFileSize = std::uint64_t{LargestSize32} + 8;

// The work buffer of a conversion, the block size of a copy through it, and the reach of the canonical
// trailing search. Decimal sizes on purpose: they fix which bytes the trailing search can see.
inline constexpr std::size_t BufferSize = 1024000;
inline constexpr std::size_t CopyChunkSize = 256000;
inline constexpr std::size_t TailLimit = 1536000;

// The working file that receives a result, in the folder of its source, and the name beside it that
// stays reserved: a source of either name is refused, so that no result is ever written over its source.
inline constexpr const char* WorkFileName = "TEMPWAV1.WAV";
inline constexpr const char* ReservedWorkFileName = "TEMPWAV2.WAV";

}  // namespace tarvel
