#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "HeaderCheck.h"
#include "LittleEndian.h"

namespace tarvel {

namespace {

using namespace std::string_view_literals;

constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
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

// The time reference of a `bext` chunk, a 64-bit count of samples since midnight, lies after its fixed
// texts; a chunk too short to hold it has none.
constexpr std::uint64_t TimeReferenceAt = 338;
constexpr std::uint64_t FrameCountSize = 4;

const std::string_view NoFormatChunk = "No \"fmt \" chunk"sv;
const std::string_view NoDataChunk = "No \"data\" chunk"sv;
const std::string_view NotPcmOrFloat = "Not a PCM or float format"sv;
const std::string_view UnsupportedFormat = "Unsupported sample format"sv;

bool HasTag(const std::uint8_t* bytes, std::string_view tag) {
  return std::memcmp(bytes, tag.data(), 4) == 0;
}

// The kind of the samples, from the format tag and, for an extensible format, its sub-format.
std::optional<std::uint16_t> PlainTag(const std::uint8_t* format, std::uint64_t size) {
  std::uint16_t tag = LoadUint16(format);
  if (tag == PcmTag || tag == FloatTag) return tag;
  if (tag != ExtensibleTag || size < ExtensibleFormatSize) return std::nullopt;
  const std::uint8_t* subFormat = format + SubFormatAt;
  std::uint32_t subTag = LoadUint32(subFormat);
  if ((subTag != PcmTag && subTag != FloatTag) ||
      std::memcmp(subFormat + 4, SubFormatTail.data(), SubFormatTail.size()) != 0) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(subTag);
}

std::optional<SampleFormat> SampleFormatOf(std::uint16_t tag, std::uint16_t bits) {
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

// Checks the first format chunk and takes its sample format into the layout; returns why it does not
// fit, or nothing when it does.
std::optional<std::string_view> ReadFormat(File& source, std::uint64_t payload, std::uint64_t size,
                                           AudioLayout& layout) {
  if (size < FormatSize) return UnsupportedFormat;
  std::array<std::uint8_t, ExtensibleFormatSize> format{};
  source.ReadAt(payload, format.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(size, format.size())));
  std::optional<std::uint16_t> tag = PlainTag(format.data(), size);
  if (!tag) return NotPcmOrFloat;
  std::uint16_t channels = LoadUint16(format.data() + ChannelsAt);
  std::uint16_t bits = LoadUint16(format.data() + BitsAt);
  std::optional<SampleFormat> sampleFormat = SampleFormatOf(*tag, bits);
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

void NotePatch(File& source, const std::uint8_t* id, std::uint64_t payload, std::uint64_t size,
               AudioLayout& layout) {
  if (HasTag(id, "fact") && size >= FrameCountSize) {
    layout.patches.push_back({ChunkPatch::Field::FrameCount, payload, 0});
  } else if (HasTag(id, "bext") && size >= TimeReferenceAt + 8) {
    std::uint8_t reference[8];
    source.ReadAt(payload + TimeReferenceAt, reference, sizeof reference);
    layout.patches.push_back(
        {ChunkPatch::Field::TimeReference, payload + TimeReferenceAt, LoadUint64(reference)});
  }
}

}  // namespace

// The RIFF size is not trusted: the chunks are walked from the form type on, up to the data chunk. The
// data chunk's own size is: where it claims more than the file holds, as a streaming writer's placeholder
// or a file cut short does, the data runs to the end of the file.
std::variant<AudioLayout, Rejection> WalkChunks(File& source) {
  AudioLayout layout;
  layout.rules = LayoutRules::AnyWav;
  layout.fileSize = source.Size();
  std::array<std::uint8_t, RiffHeaderSize> riff{};
  std::size_t got = source.ReadAt(0, riff.data(), riff.size());
  if (got < 4 || !HasTag(riff.data(), "RIFF")) return Rejection{"No \"RIFF\" identifier"};
  if (got < RiffHeaderSize || !HasTag(riff.data() + 8, "WAVE")) return Rejection{"No \"WAVE\" identifier"};

  bool formatSeen = false;
  for (std::uint64_t at = RiffHeaderSize;;) {
    std::string_view atEnd = formatSeen ? NoDataChunk : NoFormatChunk;
    std::uint8_t chunk[ChunkHeaderSize];
    if (at > layout.fileSize || layout.fileSize - at < ChunkHeaderSize) return Rejection{std::string(atEnd)};
    source.ReadAt(at, chunk, sizeof chunk);
    std::uint64_t payload = at + ChunkHeaderSize;
    std::uint64_t size = LoadUint32(chunk + 4);
    if (HasTag(chunk, "data")) {
      if (!formatSeen) return Rejection{std::string(NoFormatChunk)};
      if (layout.fileSize > MaxFileSize) return Rejection{"File too large"};
      layout.dataOffset = payload;
      std::uint64_t length = std::min(size, layout.fileSize - payload);
      layout.dataEnd = payload + length / layout.frameSize * layout.frameSize;
      layout.afterData = size <= layout.fileSize - payload
                             ? std::min(payload + size + size % 2, layout.fileSize)
                             : layout.fileSize;
      return layout;
    }
    if (size > layout.fileSize - payload) return Rejection{std::string(atEnd)};
    if (HasTag(chunk, "fmt ") && !formatSeen) {
      if (std::optional<std::string_view> mismatch = ReadFormat(source, payload, size, layout)) {
        return Rejection{std::string(*mismatch)};
      }
      formatSeen = true;
    }
    NotePatch(source, chunk, payload, size, layout);
    at = payload + size + size % 2;
  }
}

}  // namespace tarvel
