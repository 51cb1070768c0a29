#include "AiffContainer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "BigEndian.h"
#include "IffChunks.h"
#include "RejectionReasons.h"

namespace tarvel {

namespace {

// `COMM`: channels, frame count, sample size, the 80-bit rate; AIFF-C adds the compression type.
constexpr std::uint64_t CommonSize = 18;
constexpr std::uint64_t CompressedCommonSize = 22;
constexpr std::uint64_t FrameCountAt = 2;
constexpr std::uint64_t SampleSizeAt = 6;
constexpr std::uint64_t SampleRateAt = 8;
constexpr std::uint64_t CompressionAt = 18;

// `SSND`: the offset of the first frame after the block size, then the block size.
constexpr std::uint64_t SoundHeaderSize = 8;
constexpr std::uint64_t SoundOffsetSize = 4;

// `MARK`: a count, then markers of an id, a position and a name that is padded to an even length.
constexpr std::uint64_t MarkerHeaderSize = 6;
constexpr std::uint64_t MarkerPositionAt = 2;

constexpr FourCC FormTag{"FORM"};
constexpr FourCC AiffTag{"AIFF"};
constexpr FourCC AifcTag{"AIFC"};
constexpr FourCC CommonTag{"COMM"};
constexpr FourCC SoundTag{"SSND"};
constexpr FourCC MarkerTag{"MARK"};

// The compression types of AIFF-C that hold PCM, float or G.711 samples; plain AIFF is "NONE". The first
// three take their width from the sample size, the others have one format each.
constexpr FourCC NoCompression{"NONE"};
constexpr FourCC BigEndianPcm{"twos"};
constexpr FourCC LittleEndianPcm{"sowt"};

struct FixedCompression {
  FourCC type;
  SampleFormat format;
};

constexpr std::array<FixedCompression, 8> FixedCompressions{{
    {"in24", SampleFormat::Signed24Big},
    {"in32", SampleFormat::Signed32Big},
    {"fl32", SampleFormat::Float32Big},
    {"FL32", SampleFormat::Float32Big},
    {"fl64", SampleFormat::Float64Big},
    {"FL64", SampleFormat::Float64Big},
    {"ulaw", SampleFormat::MuLaw},
    {"alaw", SampleFormat::ALaw},
}};

const std::string_view NoAiffIdentifier = "No \"AIFF\" identifier";

struct AiffChunk {
  FourCC id;
  std::uint64_t payload;
  std::uint64_t size;
};

std::optional<AiffChunk> ChunkAt(ReadAhead& source, std::uint64_t at, std::uint64_t to) {
  if (at > to || to - at < ChunkHeaderSize) return std::nullopt;
  std::uint8_t header[ChunkHeaderSize];
  source.ReadAt(at, header, sizeof header);
  return AiffChunk{FourCC::At(header), at + ChunkHeaderSize, LoadBigUint32(header + 4)};
}

std::uint64_t Next(const AiffChunk& chunk) { return ChunkEnd(chunk.payload, chunk.size); }

void ForEachChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to,
                  const std::function<void(const AiffChunk&)>& visit) {
  for (std::uint64_t at = from;;) {
    std::optional<AiffChunk> chunk = ChunkAt(source, at, to);
    if (!chunk || chunk->size > to - chunk->payload) return;
    visit(*chunk);
    at = Next(*chunk);
  }
}

bool IsPcmCompression(FourCC type) {
  return type == NoCompression || type == BigEndianPcm || type == LittleEndianPcm;
}

const FixedCompression* FixedCompressionOf(FourCC type) {
  auto found = std::find_if(FixedCompressions.begin(), FixedCompressions.end(),
                            [&](const FixedCompression& known) { return known.type == type; });
  return found == FixedCompressions.end() ? nullptr : &*found;
}

bool IsKnownCompression(FourCC type) { return IsPcmCompression(type) || FixedCompressionOf(type) != nullptr; }

// The sample format of an AIFF-C compression type and sample size.
std::optional<SampleFormat> CompressedFormat(FourCC type, std::uint16_t bits) {
  if (const FixedCompression* fixed = FixedCompressionOf(type)) return fixed->format;
  if (!IsPcmCompression(type)) return std::nullopt;
  bool little = type == LittleEndianPcm;
  switch ((bits + 7) / 8) {
    case 1:
      return SampleFormat::Signed8;
    case 2:
      return little ? SampleFormat::Signed16 : SampleFormat::Signed16Big;
    case 3:
      return little ? SampleFormat::Signed24 : SampleFormat::Signed24Big;
    case 4:
      return little ? SampleFormat::Signed32 : SampleFormat::Signed32Big;
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> ReadCommon(ReadAhead& source, const AiffChunk& chunk, bool compressed,
                                           AudioLayout& layout) {
  std::uint8_t common[CompressedCommonSize]{};
  if (chunk.size < (compressed ? CompressedCommonSize : CommonSize)) return UnsupportedFormat;
  source.ReadAt(chunk.payload, common, sizeof common);
  FourCC type = compressed ? FourCC::At(common + CompressionAt) : NoCompression;
  if (!IsKnownCompression(type)) return NotPcmOrFloat;
  std::uint16_t channels = LoadBigUint16(common);
  std::uint16_t bits = LoadBigUint16(common + SampleSizeAt);
  std::optional<SampleFormat> format = CompressedFormat(type, bits);
  if (channels == 0 || !format) return UnsupportedFormat;
  layout.format = *format;
  layout.channels = channels;
  layout.frameSize = static_cast<std::uint32_t>(channels * SampleBytes(*format));
  layout.sampleRate = RoundedSampleRate(common + SampleRateAt);
  return std::nullopt;
}

// The frames of an `SSND` chunk, after its offset; a size that runs past the end of the file takes them
// to the end of the file.
void TakeSound(ReadAhead& source, const AiffChunk& chunk, AudioLayout& layout) {
  std::uint8_t header[SoundHeaderSize]{};
  source.ReadAt(chunk.payload, header, sizeof header);
  bool fits = chunk.size <= layout.fileSize - chunk.payload;
  std::uint64_t end = fits ? chunk.payload + chunk.size : layout.fileSize;
  layout.dataHeader = chunk.payload - ChunkHeaderSize;
  layout.dataOffset = std::min(chunk.payload + SoundHeaderSize + LoadBigUint32(header), end);
  layout.afterData = fits ? std::min(Next(chunk), layout.fileSize) : layout.fileSize;
  layout.dataEnd = end;
}

void EditMarkers(ReadAhead& source, const AiffChunk& chunk, const CutPositions& cut, FieldEdits& edits) {
  if (chunk.size < 2) return;
  std::uint8_t count[2];
  source.ReadAt(chunk.payload, count, sizeof count);
  std::uint64_t end = chunk.payload + chunk.size;
  std::uint64_t at = chunk.payload + 2;
  for (std::uint16_t i = 0, markers = LoadBigUint16(count); i < markers && end - at >= MarkerHeaderSize + 1;
       ++i) {
    std::uint8_t marker[MarkerHeaderSize + 1];
    source.ReadAt(at, marker, sizeof marker);
    std::uint64_t position = LoadBigUint32(marker + MarkerPositionAt);
    edits.ReplaceBigUint32(at + MarkerPositionAt, static_cast<std::uint32_t>(cut.Map(position)));
    std::uint64_t name = 1 + std::uint64_t{marker[MarkerHeaderSize]};
    at += MarkerHeaderSize + name + name % 2;
    if (at > end) return;
  }
}

}  // namespace

std::uint32_t RoundedSampleRate(const std::uint8_t* extended) {
  std::uint16_t signAndExponent = LoadBigUint16(extended);
  std::uint64_t mantissa = LoadBigUint64(extended + 2);
  if (signAndExponent & 0x8000 || signAndExponent == 0x7FFF) return 0;
  // The value is mantissa * 2^(exponent - 16383 - 63).
  int shift = static_cast<int>(signAndExponent) - 16383 - 63;
  if (shift >= 0)
    return shift == 0 && mantissa <= std::numeric_limits<std::uint32_t>::max()
               ? static_cast<std::uint32_t>(mantissa)
               : 0;
  if (shift < -64) return 0;
  std::uint64_t whole = shift == -64 ? 0 : mantissa >> -shift;
  std::uint64_t half = (mantissa >> (-shift - 1)) & 1;
  std::uint64_t rounded = whole + half;
  return rounded <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(rounded) : 0;
}

namespace {

// The form header, its chunks in any order and its sound; marker positions and the frame count of the
// first `COMM` follow the cut.
class AiffForm final : public AnyFileContainer {
 public:
  bool Claims(const LeadBytes& first) const override { return HasTag(first.data(), FormTag); }

  // Every chunk up to the sound is walked, and past it as far as the chunks fit, since `COMM` may follow
  // the sound. The FORM size is not trusted; the sound's own size is, as the data chunk's is in WAV.
  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    AudioLayout layout = AnyFileLayout(*this, source.Size(), FormHeaderSize);
    ReadAhead ahead(source);
    std::uint8_t* form = layout.header.data();
    if (ahead.ReadAt(0, form, FormHeaderSize) < FormHeaderSize ||
        !(HasTag(form + 8, AiffTag) || HasTag(form + 8, AifcTag))) {
      return Rejected(NoAiffIdentifier);
    }
    bool compressed = HasTag(form + 8, AifcTag);
    bool commonSeen = false;
    bool soundSeen = false;
    for (std::uint64_t at = FormHeaderSize;;) {
      std::optional<AiffChunk> chunk = ChunkAt(ahead, at, layout.fileSize);
      if (!chunk) break;
      if (chunk->id == SoundTag && !soundSeen) {
        if (chunk->size < SoundHeaderSize) return Rejected(NoSsndChunk);
        TakeSound(ahead, *chunk, layout);
        soundSeen = true;
        if (layout.afterData == layout.fileSize) break;
      } else if (chunk->size > layout.fileSize - chunk->payload) {
        if (soundSeen) break;
        return Rejected(commonSeen ? NoSsndChunk : NoCommChunk);
      } else if (chunk->id == CommonTag && !commonSeen) {
        if (std::optional<std::string_view> mismatch = ReadCommon(ahead, *chunk, compressed, layout)) {
          return Rejected(*mismatch);
        }
        commonSeen = true;
      }
      at = Next(*chunk);
    }
    if (!commonSeen) return Rejected(NoCommChunk);
    if (!soundSeen) return Rejected(NoSsndChunk);
    if (layout.fileSize > MaxFileSize) return Rejected(FileTooLarge);
    std::uint64_t length = layout.dataEnd - layout.dataOffset;
    layout.dataEnd = layout.dataOffset + length / layout.frameSize * layout.frameSize;
    return layout;
  }

  // AIFF moves its frames by the `SSND` offset, a byte at a time.
  std::optional<PadShape> Pad() const override { return PadShape{1, 0}; }

  // The `SSND` chunk keeps its offset, block size and the bytes up to its first frame. A pad for sharing
  // goes after those bytes, and the offset grows by it, as the format provides for aligned frames.
  void LayOut(File&, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad,
              ConversionPlan& plan) const override {
    plan.AddBytes({});  // the form header, once the result's size is known
    plan.AddEditedRange(layout.formHeaderSize, layout.dataHeader);
    std::uint64_t soundPayload = layout.dataHeader + ChunkHeaderSize;
    std::uint64_t soundSize = layout.dataOffset - soundPayload + pad + kept.length;
    plan.AddBytes(ChunkHeader(SoundTag, soundSize, ByteOrder::Big));
    if (pad == 0) {
      plan.AddSourceRange(soundPayload, layout.dataOffset);
    } else {
      std::uint64_t fieldsEnd = soundPayload + SoundHeaderSize;
      std::vector<std::uint8_t> offset(SoundOffsetSize);
      StoreBigUint32(offset.data(), static_cast<std::uint32_t>(layout.dataOffset - fieldsEnd + pad));
      plan.AddBytes(std::move(offset));
      plan.AddSourceRange(soundPayload + SoundOffsetSize, layout.dataOffset);
      plan.AddBytes(std::vector<std::uint8_t>(pad, 0));
    }
    AddFramesAndPadByte(plan, kept, soundSize);
    plan.AddEditedRange(layout.afterData, layout.fileSize);

    std::vector<std::uint8_t> form =
        ChunkHeader(FormTag, plan.ResultSize() + layout.formHeaderSize - 8, ByteOrder::Big);
    form.insert(form.end(), layout.header.begin() + 8, layout.header.begin() + 12);  // AIFF or AIFC
    plan.pieces.front() = PlannedBytes{std::move(form)};
  }

  void EditFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                  std::uint64_t to, FieldEdits& edits) const override {
    bool commonSeen = false;
    auto edit = [&](const AiffChunk& chunk) {
      if (chunk.id == CommonTag) {
        if (!commonSeen)
          edits.ReplaceBigUint32(chunk.payload + FrameCountAt, static_cast<std::uint32_t>(cut.Frames()));
        commonSeen = true;
      } else if (chunk.id == MarkerTag) {
        EditMarkers(source, chunk, cut, edits);
      }
    };
    // Only the first `COMM` counts, wherever it lies: the run before the sound is looked at for it first.
    bool beforeSound = from == layout.formHeaderSize;
    ForEachChunk(source, layout.formHeaderSize, layout.dataHeader, [&](const AiffChunk& chunk) {
      if (beforeSound) {
        edit(chunk);
      } else {
        commonSeen = commonSeen || chunk.id == CommonTag;
      }
    });
    if (!beforeSound) ForEachChunk(source, from, to, edit);
  }
};

}  // namespace

const AnyFileContainer& AiffContainer() {
  static const AiffForm unit;
  return unit;
}

}  // namespace tarvel
