/*
 * Checks a format chunk and copies its sample format, channels, frame size and rate into an
 * AudioLayout. Up to 40 bytes are read into a zeroed buffer. PlainTag reduces an extensible tag to
 * its plain one, and SampleFormatOf pairs that tag with the bit depth. The block alignment must
 * then agree with channels times bits.
 */
#include "WaveFormat.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "LittleEndian.h"
#include "RejectionReasons.h"

namespace tarvel {

namespace {

constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
constexpr std::uint16_t ALawTag = 6;
constexpr std::uint16_t MuLawTag = 7;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;

// The format chunk's fields, by their offset in its payload.
constexpr std::size_t FormatSize = 16;
constexpr std::size_t ExtensibleFormatSize = 40;
constexpr std::size_t ChannelsAt = 2;
constexpr std::size_t SampleRateAt = 4;
constexpr std::size_t BlockAlignAt = 12;
constexpr std::size_t BitsAt = 14;
constexpr std::size_t SubFormatAt = 24;

// The sub-formats of an extensible format chunk: the tag of the plain format in front of a fixed tail.
constexpr std::array<std::uint8_t, 12> SubFormatTail{0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                     0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Takes 32 bits so that an extensible sub-format's whole tag is compared, not just its low half.
bool IsKnownTag(std::uint32_t tag) {
  return tag == PcmTag || tag == FloatTag || tag == ALawTag || tag == MuLawTag;
}

// The kind of the samples, from the format tag and, for an extensible format, its sub-format.
std::optional<std::uint16_t> PlainTag(const std::uint8_t* format, std::uint64_t size) {
  std::uint16_t tag = LoadUint16(format);
  if (IsKnownTag(tag)) return tag;
  // The sub-format is read only when the chunk is long enough to hold it; a shorter extensible
  // chunk is unknown.
  if (tag != ExtensibleTag || size < ExtensibleFormatSize) return std::nullopt;
  const std::uint8_t* subFormat = format + SubFormatAt;
  std::uint32_t subTag = LoadUint32(subFormat);
  // The four bytes at 24 are the plain tag, and the 12 bytes after them must equal the fixed tail.
  if (!IsKnownTag(subTag) || std::memcmp(subFormat + 4, SubFormatTail.data(), SubFormatTail.size()) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(subTag);
}

std::optional<SampleFormat> SampleFormatOf(std::uint16_t tag, std::uint16_t bits) {
  // A-law and mu-law are taken only at 8 bits, and float only at 32 or 64. Any other tag reaching
  // here is PCM, with 8-bit samples unsigned and wider ones signed.
  if (tag == ALawTag || tag == MuLawTag) {
    if (bits != 8) return std::nullopt;
    return tag == ALawTag ? SampleFormat::ALaw : SampleFormat::MuLaw;
  }
  if (tag == FloatTag) {
    if (bits == 32) return SampleFormat::Float32;
    if (bits == 64) return SampleFormat::Float64;
    return std::nullopt;
  }
  switch (bits) {
    case 8:
      return SampleFormat::Unsigned8;
    case 16:
      return SampleFormat::Signed16;
    case 24:
      return SampleFormat::Signed24;
    case 32:
      return SampleFormat::Signed32;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string_view> ReadWaveFormat(ReadAhead& source, std::uint64_t payload, std::uint64_t size,
                                               AudioLayout& layout) {
  if (size < FormatSize) return UnsupportedFormat;
  std::array<std::uint8_t, ExtensibleFormatSize> format{};
  // At most 40 bytes are read; a shorter chunk leaves the rest zero.
  source.ReadAt(payload, format.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(size, format.size())));
  std::optional<std::uint16_t> tag = PlainTag(format.data(), size);
  if (!tag) return NotPcmOrFloat;
  std::uint16_t channels = LoadUint16(format.data() + ChannelsAt);
  std::uint16_t bits = LoadUint16(format.data() + BitsAt);
  std::optional<SampleFormat> sampleFormat = SampleFormatOf(*tag, bits);
  // The alignment must equal channels times bits over 8, computed in 32 bits so that a large
  // channel count cannot wrap; 2 channels of 24 bits need 6. The sample rate is taken unchecked.
  if (channels == 0 || !sampleFormat ||
      LoadUint16(format.data() + BlockAlignAt) != std::uint32_t{channels} * bits / 8) {
    return UnsupportedFormat;
  }
  layout.format = *sampleFormat;
  layout.channels = channels;
  layout.frameSize = static_cast<std::uint32_t>(channels * SampleBytes(*sampleFormat));
  layout.sampleRate = LoadUint32(format.data() + SampleRateAt);
  return std::nullopt;
}

}  // namespace tarvel
