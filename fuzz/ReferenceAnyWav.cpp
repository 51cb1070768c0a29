#include "ReferenceAnyWav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace tarvel::fuzz {

namespace {

constexpr std::uint64_t RiffSizeAt = 4;
constexpr std::uint64_t FirstChunkAt = 12;
constexpr std::uint64_t ChunkHeader = 8;
constexpr std::uint64_t LargestRiffSize = 0xFFFFFFFF;

constexpr std::uint64_t ShortestFormat = 16;
constexpr std::uint64_t ExtensibleFormat = 40;
constexpr std::uint64_t SubFormatAt = 24;
constexpr std::size_t GuidSize = 16;
constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;
constexpr std::uint8_t PcmGuid[GuidSize] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint8_t FloatGuid[GuidSize] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

constexpr std::uint64_t FactFramesSize = 4;
constexpr std::uint64_t BextTimeReferenceAt = 338;
constexpr std::uint64_t BextPatchedSize = 346;

const char* const NoRiff = "No \"RIFF\" identifier";
const char* const NoWave = "No \"WAVE\" identifier";
const char* const NoFormatChunk = "No \"fmt \" chunk";
const char* const NoDataChunk = "No \"data\" chunk";
const char* const NotPcmOrFloat = "Not a PCM or float format";
const char* const Unsupported = "Unsupported sample format";
const char* const TooLarge = "File too large";

enum class SampleKind { Integer, Float };

struct Format {
  SampleKind kind;
  std::uint32_t rate;
  std::uint16_t channels;
  std::uint16_t bits;
  std::uint16_t blockAlign;
};

struct Chunk {
  std::uint64_t at;  // where its id starts
  std::string id;
  std::uint64_t size;
};

// Everything the walk learns before the audio: the format, every chunk in front of `data`, and where
// `data` starts with the size it declares.
struct Layout {
  Format format;
  std::vector<Chunk> before;
  std::uint64_t dataAt;
  std::uint64_t declared;
};

std::uint64_t Unsigned(const Bytes& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::uint64_t>(i)];
  return value;
}

void PutUnsigned(Bytes& bytes, std::uint64_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void AppendUnsigned(Bytes& bytes, std::uint64_t value, int width) {
  bytes.resize(bytes.size() + static_cast<std::size_t>(width));
  PutUnsigned(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}

bool HasTag(const Bytes& bytes, std::uint64_t at, const char* tag) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

bool HasGuid(const Bytes& bytes, std::uint64_t at, const std::uint8_t (&guid)[GuidSize]) {
  return std::memcmp(bytes.data() + at, guid, GuidSize) == 0;
}

bool SampleKindOf(const Bytes& source, std::uint64_t payload, std::uint64_t size, SampleKind& kind) {
  auto tag = static_cast<std::uint16_t>(Unsigned(source, payload, 2));
  if (tag == PcmTag || tag == FloatTag) {
    kind = tag == PcmTag ? SampleKind::Integer : SampleKind::Float;
    return true;
  }
  if (tag != ExtensibleTag || size < ExtensibleFormat) return false;
  if (HasGuid(source, payload + SubFormatAt, PcmGuid)) {
    kind = SampleKind::Integer;
    return true;
  }
  if (HasGuid(source, payload + SubFormatAt, FloatGuid)) {
    kind = SampleKind::Float;
    return true;
  }
  return false;
}

bool BitsFit(SampleKind kind, std::uint16_t bits) {
  if (kind == SampleKind::Integer) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
  return bits == 32 || bits == 64;
}

// The format of the first `fmt ` chunk, or why it is turned down.
const char* ReadFormat(const Bytes& source, std::uint64_t payload, std::uint64_t size, Format& format) {
  if (size < ShortestFormat) return Unsupported;
  if (!SampleKindOf(source, payload, size, format.kind)) return NotPcmOrFloat;
  format.channels = static_cast<std::uint16_t>(Unsigned(source, payload + 2, 2));
  format.rate = static_cast<std::uint32_t>(Unsigned(source, payload + 4, 4));
  format.blockAlign = static_cast<std::uint16_t>(Unsigned(source, payload + 12, 2));
  format.bits = static_cast<std::uint16_t>(Unsigned(source, payload + 14, 2));
  std::uint64_t frameSize = std::uint64_t{format.channels} * format.bits / 8;
  if (format.channels < 1 || !BitsFit(format.kind, format.bits) || format.blockAlign != frameSize) {
    return Unsupported;
  }
  return nullptr;
}

// Walks the chunks from byte 12 to `data`; nullptr when it got there with an accepted format.
const char* WalkChunks(const Bytes& source, Layout& layout) {
  const std::uint64_t size = source.size();
  bool haveFormat = false;
  std::uint64_t at = FirstChunkAt;
  while (true) {
    const char* atTheEnd = haveFormat ? NoDataChunk : NoFormatChunk;
    if (at + ChunkHeader > size) return atTheEnd;
    std::string id(source.begin() + static_cast<std::ptrdiff_t>(at),
                   source.begin() + static_cast<std::ptrdiff_t>(at + 4));
    std::uint64_t chunkSize = Unsigned(source, at + 4, 4);
    if (id == "data") {
      if (!haveFormat) return NoFormatChunk;
      layout.dataAt = at;
      layout.declared = chunkSize;
      return nullptr;
    }
    if (at + ChunkHeader + chunkSize > size) return atTheEnd;
    if (id == "fmt " && !haveFormat) {
      if (const char* why = ReadFormat(source, at + ChunkHeader, chunkSize, layout.format)) return why;
      haveFormat = true;
    }
    layout.before.push_back(Chunk{at, id, chunkSize});
    at += ChunkHeader + chunkSize + chunkSize % 2;
  }
}

bool Within(std::int64_t value, std::int64_t scale, std::int32_t threshold) {
  std::int64_t limit = scale * threshold;
  return -limit <= value && value <= limit;
}

bool FloatWithin(double sample, std::int32_t threshold) {
  double level = sample * 32768.0;
  return !std::isnan(level) && -static_cast<double>(threshold) <= level &&
         level <= static_cast<double>(threshold);
}

bool SampleSilent(const Bytes& source, std::uint64_t at, const Format& format, std::int32_t threshold) {
  std::uint64_t raw = Unsigned(source, at, format.bits / 8);
  if (format.kind == SampleKind::Float) {
    if (format.bits == 32) {
      auto bits = static_cast<std::uint32_t>(raw);
      float sample;
      std::memcpy(&sample, &bits, sizeof sample);
      return FloatWithin(static_cast<double>(sample), threshold);
    }
    double sample;
    std::memcpy(&sample, &raw, sizeof sample);
    return FloatWithin(sample, threshold);
  }
  switch (format.bits) {
    case 8:
      return Within((static_cast<std::int64_t>(raw) - 128) * 256, 1, threshold);
    case 16:
      return Within(static_cast<std::int16_t>(raw), 1, threshold);
    case 24: {
      auto value = static_cast<std::int64_t>(raw);
      if (value >= 0x800000) value -= 0x1000000;
      return Within(value, 256, threshold);
    }
    default:
      return Within(static_cast<std::int32_t>(raw), 65536, threshold);
  }
}

bool FrameSilent(const Bytes& source, std::uint64_t at, const Format& format, std::int32_t threshold) {
  std::uint64_t sampleSize = format.bits / 8;
  for (std::uint64_t channel = 0; channel < format.channels; ++channel) {
    if (!SampleSilent(source, at + channel * sampleSize, format, threshold)) return false;
  }
  return true;
}

// The chunks in front of the audio as they were, but for the frame count of `fact` and the time
// reference of `bext`, which follow the frames cut.
void PatchChunksBefore(Bytes& result, const Layout& layout, std::uint64_t kept, std::uint64_t leading) {
  for (const Chunk& chunk : layout.before) {
    std::uint64_t payload = chunk.at + ChunkHeader;
    if (chunk.id == "fact" && chunk.size >= FactFramesSize) PutUnsigned(result, payload, kept, 4);
    if (chunk.id == "bext" && chunk.size >= BextPatchedSize) {
      std::uint64_t at = payload + BextTimeReferenceAt;
      PutUnsigned(result, at, Unsigned(result, at, 8) + leading, 8);
    }
  }
}

}  // namespace

std::variant<Trimmed, Rejected> ReferenceAnyWav(const Bytes& source, std::int32_t threshold,
                                                const CutSetting& cut) {
  if (!HasTag(source, 0, "RIFF")) return Rejected{NoRiff};
  if (!HasTag(source, 8, "WAVE")) return Rejected{NoWave};
  Layout layout{};
  if (const char* why = WalkChunks(source, layout)) return Rejected{why};
  const std::uint64_t size = source.size();
  if (size - 8 > LargestRiffSize) return Rejected{TooLarge};

  const Format& format = layout.format;
  const std::uint64_t dataStart = layout.dataAt + ChunkHeader;
  const std::uint64_t length = std::min(layout.declared, size - dataStart);
  const std::uint64_t frames = length / format.blockAlign;
  std::vector<bool> loud;
  for (std::uint64_t i = 0; i < frames; ++i) {
    loud.push_back(!FrameSilent(source, dataStart + i * format.blockAlign, format, threshold));
  }
  const CutCounts counts = CountsAt(cut, format.rate);
  const std::uint64_t start = SoundStart(loud, counts);
  std::uint64_t leading = frames;
  std::uint64_t trailing = 0;
  if (start < frames) {
    leading = start - std::min(start, counts.keepStart);
    std::vector<bool> fromStart(loud.begin() + static_cast<std::ptrdiff_t>(start), loud.end());
    std::uint64_t end = start + SoundEnd(fromStart, counts, false);
    trailing = frames - std::min(frames, end + counts.keepEnd);
  }
  const std::uint64_t kept = frames - leading - trailing;
  const std::uint64_t keptBytes = kept * format.blockAlign;
  const std::uint64_t keptFrom = dataStart + leading * format.blockAlign;

  Trimmed trimmed;
  trimmed.leading = static_cast<std::int64_t>(leading);
  trimmed.trailing = static_cast<std::int64_t>(trailing);
  trimmed.stereo = format.channels == 2;
  Bytes& result = trimmed.bytes;
  result.assign(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(layout.dataAt));
  PatchChunksBefore(result, layout, kept, leading);
  result.insert(result.end(), {'d', 'a', 't', 'a'});
  AppendUnsigned(result, keptBytes, 4);
  result.insert(result.end(), source.begin() + static_cast<std::ptrdiff_t>(keptFrom),
                source.begin() + static_cast<std::ptrdiff_t>(keptFrom + keptBytes));
  if (keptBytes % 2 == 1) result.push_back(0);
  if (layout.declared <= size - dataStart) {
    std::uint64_t after = dataStart + layout.declared + layout.declared % 2;
    if (after < size)
      result.insert(result.end(), source.begin() + static_cast<std::ptrdiff_t>(after), source.end());
  }
  PutUnsigned(result, RiffSizeAt, result.size() - 8, 4);
  return trimmed;
}

}  // namespace tarvel::fuzz
