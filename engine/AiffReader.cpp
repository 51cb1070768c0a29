/*
 * Reads an AIFF or AIFF-C source into an AudioLayout, and later rewrites the fields that depend on
 * the cut. ReadAiff checks the 12-byte form header and walks the chunks with ChunkAt and Next. It
 * takes the first `COMM` through ReadCommon and the first `SSND` through TakeSound, then trims the
 * data to whole frames. EditAiffFields walks the same chunks again with ForEachChunk and writes
 * the `COMM` frame count and the `MARK` positions through FieldEdits, mapped by CutPositions.
 * RoundedSampleRate decodes the 80-bit rate for ReadCommon.
 */
#include "AiffReader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>

#include "BigEndian.h"
#include "RejectionReasons.h"

namespace tarvel {

namespace {

// "FORM", the 4-byte size and the 4-byte form type; the first chunk starts right after them.
constexpr std::uint64_t FormHeaderSize = 12;

// `COMM`: channels, frame count, sample size, the 80-bit rate; AIFF-C adds the compression type.
constexpr std::uint64_t CommonSize = 18;
// The 18 plain bytes are channels at 0, frame count at 2, sample size at 6 and the 10-byte rate at
// 8; AIFF-C adds the 4-byte type at 18.
constexpr std::uint64_t CompressedCommonSize = 22;
constexpr std::uint64_t FrameCountAt = 2;
constexpr std::uint64_t SampleSizeAt = 6;
constexpr std::uint64_t SampleRateAt = 8;
constexpr std::uint64_t CompressionAt = 18;

// `SSND`: the offset of the first frame after the block size, then the block size.
constexpr std::uint64_t SoundHeaderSize = 8;

// `MARK`: a count, then markers of an id, a position and a name that is padded to an even length.
constexpr std::uint64_t MarkerHeaderSize = 6;
// A marker is a 2-byte id, then the 4-byte position at 2, then the name's length byte at 6.
constexpr std::uint64_t MarkerPositionAt = 2;

const std::string_view NoAiffIdentifier = "No \"AIFF\" identifier";

// `payload` is the offset of the chunk's first payload byte; `size` is the declared size, which
// ChunkAt does not check against the file.
struct AiffChunk {
  std::uint8_t id[4];
  std::uint64_t payload;
  std::uint64_t size;
};

bool HasTag(const std::uint8_t* bytes, std::string_view tag) {
  return std::memcmp(bytes, tag.data(), 4) == 0;
}

std::optional<AiffChunk> ChunkAt(ReadAhead& source, std::uint64_t at, std::uint64_t to) {
  // `at > to` is tested first so that `to - at` cannot wrap; only the 8-byte header has to fit
  // before `to`.
  if (at > to || to - at < ChunkHeaderSize) return std::nullopt;
  std::uint8_t header[ChunkHeaderSize];
  source.ReadAt(at, header, sizeof header);
  AiffChunk chunk{
      {header[0], header[1], header[2], header[3]}, at + ChunkHeaderSize, LoadBigUint32(header + 4)};
  return chunk;
}

// Chunks are padded to an even length: payload 20 with size 5 gives 26.
std::uint64_t Next(const AiffChunk& chunk) { return chunk.payload + chunk.size + chunk.size % 2; }

void ForEachChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to,
                  const std::function<void(const AiffChunk&)>& visit) {
  for (std::uint64_t at = from;;) {
    std::optional<AiffChunk> chunk = ChunkAt(source, at, to);
    // The walk stops at the first chunk whose declared size runs past `to`; nothing after that
    // chunk is visited.
    if (!chunk || chunk->size > to - chunk->payload) return;
    visit(*chunk);
    at = Next(*chunk);
  }
}

// The sample format of an AIFF-C compression type and sample size; plain AIFF is "NONE".
std::optional<SampleFormat> CompressedFormat(const std::uint8_t* type, std::uint16_t bits) {
  if (HasTag(type, "NONE") || HasTag(type, "twos") || HasTag(type, "sowt")) {
    bool little = HasTag(type, "sowt");
    // The bit count is rounded up to whole bytes, so 12 bits under "twos" gives Signed16Big. 8
    // bits gives Signed8 whatever the byte order.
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
  if (HasTag(type, "in24")) return SampleFormat::Signed24Big;
  if (HasTag(type, "in32")) return SampleFormat::Signed32Big;
  if (HasTag(type, "fl32") || HasTag(type, "FL32")) return SampleFormat::Float32Big;
  if (HasTag(type, "fl64") || HasTag(type, "FL64")) return SampleFormat::Float64Big;
  if (HasTag(type, "ulaw")) return SampleFormat::MuLaw;
  if (HasTag(type, "alaw")) return SampleFormat::ALaw;
  return std::nullopt;
}

// A type outside this list is rejected as not PCM or float, while a listed type with an unusable
// sample size is rejected as unsupported.
bool IsKnownCompression(const std::uint8_t* type) {
  for (std::string_view known :
       {"NONE", "twos", "sowt", "in24", "in32", "fl32", "FL32", "fl64", "FL64", "ulaw", "alaw"}) {
    if (HasTag(type, known)) return true;
  }
  return false;
}

std::optional<std::string_view> ReadCommon(ReadAhead& source, const AiffChunk& chunk, bool compressed,
                                           AudioLayout& layout) {
  // All 22 bytes are read even for plain AIFF, but there the type is taken as "NONE" and the bytes
  // from 18 on are not looked at.
  std::uint8_t common[CompressedCommonSize]{};
  if (chunk.size < (compressed ? CompressedCommonSize : CommonSize)) return UnsupportedFormat;
  source.ReadAt(chunk.payload, common, sizeof common);
  const std::uint8_t* type =
      compressed ? common + CompressionAt : reinterpret_cast<const std::uint8_t*>("NONE");
  if (!IsKnownCompression(type)) return NotPcmOrFloat;
  std::uint16_t channels = LoadBigUint16(common);
  std::uint16_t bits = LoadBigUint16(common + SampleSizeAt);
  std::optional<SampleFormat> format = CompressedFormat(type, bits);
  if (channels == 0 || !format) return UnsupportedFormat;
  layout.format = *format;
  layout.channels = channels;
  // Two channels of 24 bits give a frame of 6 bytes.
  layout.frameSize = static_cast<std::uint32_t>(channels * SampleBytes(*format));
  layout.sampleRate = RoundedSampleRate(common + SampleRateAt);
  return std::nullopt;
}

// The frames of an `SSND` chunk, after its offset; a size that runs past the end of the file takes them
// to the end of the file.
void TakeSound(ReadAhead& source, const AiffChunk& chunk, AudioLayout& layout) {
  std::uint8_t header[SoundHeaderSize]{};
  source.ReadAt(chunk.payload, header, sizeof header);
  // `chunk.payload` never exceeds the file size here, because ChunkAt only returns a chunk whose
  // header fits.
  bool fits = chunk.size <= layout.fileSize - chunk.payload;
  std::uint64_t end = fits ? chunk.payload + chunk.size : layout.fileSize;
  layout.dataHeader = chunk.payload - ChunkHeaderSize;
  // The frames start after the 8-byte sound header plus its offset field, clamped to the end.
  // Payload 46 with offset 0 gives 54.
  layout.dataOffset = std::min(chunk.payload + SoundHeaderSize + LoadBigUint32(header), end);
  // The pad byte after an odd size may be missing at the end of the file, hence the clamp.
  layout.afterData = fits ? std::min(Next(chunk), layout.fileSize) : layout.fileSize;
  layout.dataEnd = end;
}

void EditMarkers(ReadAhead& source, const AiffChunk& chunk, const CutPositions& cut, FieldEdits& edits) {
  if (chunk.size < 2) return;
  std::uint8_t count[2];
  source.ReadAt(chunk.payload, count, sizeof count);
  std::uint64_t end = chunk.payload + chunk.size;
  std::uint64_t at = chunk.payload + 2;
  // Each marker needs at least its 6 header bytes plus the name's length byte before the chunk
  // ends.
  for (std::uint16_t i = 0, markers = LoadBigUint16(count); i < markers && end - at >= MarkerHeaderSize + 1;
       ++i) {
    std::uint8_t marker[MarkerHeaderSize + 1];
    source.ReadAt(at, marker, sizeof marker);
    std::uint64_t position = LoadBigUint32(marker + MarkerPositionAt);
    edits.ReplaceBigUint32(at + MarkerPositionAt, static_cast<std::uint32_t>(cut.Map(position)));
    // The name is a length byte and its characters, padded to an even total. Length 3 advances 10
    // bytes; length 4 advances 12.
    std::uint64_t name = 1 + std::uint64_t{marker[MarkerHeaderSize]};
    at += MarkerHeaderSize + name + name % 2;
    // A name that runs past the chunk ends the walk.
    if (at > end) return;
  }
}

}  // namespace

std::uint32_t RoundedSampleRate(const std::uint8_t* extended) {
  std::uint16_t signAndExponent = LoadBigUint16(extended);
  std::uint64_t mantissa = LoadBigUint64(extended + 2);
  // A set sign bit (negative) or the all-ones exponent (infinity or not a number) gives 0.
  if (signAndExponent & 0x8000 || signAndExponent == 0x7FFF) return 0;
  // The value is mantissa * 2^(exponent - 16383 - 63).
  int shift = static_cast<int>(signAndExponent) - 16383 - 63;
  if (shift >= 0)
    return shift == 0 && mantissa <= std::numeric_limits<std::uint32_t>::max()
               ? static_cast<std::uint32_t>(mantissa)
               : 0;
  if (shift < -64) return 0;
  // 44100 is stored with exponent 16398 and mantissa 0xAC44 shifted up by 48. The shift is -48, so
  // `whole` is 0xAC44, which is 44100. A shift of 64 is avoided, since it is undefined for a
  // 64-bit value.
  std::uint64_t whole = shift == -64 ? 0 : mantissa >> -shift;
  // `half` is the bit just below the binary point, so adding it rounds halves up.
  std::uint64_t half = (mantissa >> (-shift - 1)) & 1;
  std::uint64_t rounded = whole + half;
  return rounded <= std::numeric_limits<std::uint32_t>::max() ? static_cast<std::uint32_t>(rounded) : 0;
}

// Every chunk up to the sound is walked, and past it as far as the chunks fit, since `COMM` may follow the
// sound. The FORM size is not trusted; the sound's own size is, as the data chunk's is in WAV.
std::variant<AudioLayout, Rejection> ReadAiff(File& source) {
  AudioLayout layout = AnyFileLayout(Container::Aiff, source.Size(), FormHeaderSize);
  ReadAhead ahead(source);
  std::uint8_t* form = layout.header.data();
  // Only the form type at offset 8 is checked here; a read shorter than 12 bytes rejects.
  if (ahead.ReadAt(0, form, FormHeaderSize) < FormHeaderSize ||
      !(HasTag(form + 8, "AIFF") || HasTag(form + 8, "AIFC"))) {
    return Rejected(NoAiffIdentifier);
  }
  bool compressed = HasTag(form + 8, "AIFC");
  bool commonSeen = false;
  bool soundSeen = false;
  for (std::uint64_t at = FormHeaderSize;;) {
    std::optional<AiffChunk> chunk = ChunkAt(ahead, at, layout.fileSize);
    if (!chunk) break;
    // Only the first `SSND` is taken; a later one falls through to the other branches.
    if (HasTag(chunk->id, "SSND") && !soundSeen) {
      // The chunk must hold at least the offset and block-size fields.
      if (chunk->size < SoundHeaderSize) return Rejected(NoSsndChunk);
      TakeSound(ahead, *chunk, layout);
      soundSeen = true;
      // A sound that runs to the end of the file leaves no room for any chunk after it.
      if (layout.afterData == layout.fileSize) break;
    } else if (chunk->size > layout.fileSize - chunk->payload) {
      if (soundSeen) break;
      return Rejected(commonSeen ? NoSsndChunk : NoCommChunk);
    } else if (HasTag(chunk->id, "COMM") && !commonSeen) {
      if (std::optional<std::string_view> mismatch = ReadCommon(ahead, *chunk, compressed, layout)) {
        return Rejected(*mismatch);
      }
      commonSeen = true;
    }
    at = Next(*chunk);
  }
  if (!commonSeen) return Rejected(NoCommChunk);
  if (!soundSeen) return Rejected(NoSsndChunk);
  // The size limit is checked only once both chunks have been found.
  if (layout.fileSize > MaxFileSize) return Rejected(FileTooLarge);
  std::uint64_t length = layout.dataEnd - layout.dataOffset;
  // Trims to whole frames: 1003 bytes with a 4-byte frame keep 1000. `frameSize` is nonzero,
  // because ReadCommon refused zero channels.
  layout.dataEnd = layout.dataOffset + length / layout.frameSize * layout.frameSize;
  return layout;
}

void EditAiffFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits) {
  bool commonSeen = false;
  // Only the first `COMM` gets the cut's frame count; every `MARK` has its positions remapped.
  auto edit = [&](const AiffChunk& chunk) {
    if (HasTag(chunk.id, "COMM")) {
      if (!commonSeen)
        edits.ReplaceBigUint32(chunk.payload + FrameCountAt, static_cast<std::uint32_t>(cut.Frames()));
      commonSeen = true;
    } else if (HasTag(chunk.id, "MARK")) {
      EditMarkers(source, chunk, cut, edits);
    }
  };
  // Only the first `COMM` counts, wherever it lies: the run before the sound is looked at for it first.
  bool beforeSound = from == layout.formHeaderSize;
  // When the run starts at the form header, the chunks before the sound are edited here. Otherwise
  // they are only scanned to learn whether a `COMM` came before the sound, so that a later one is
  // left alone.
  ForEachChunk(source, layout.formHeaderSize, layout.dataHeader, [&](const AiffChunk& chunk) {
    if (beforeSound) {
      edit(chunk);
    } else {
      commonSeen = commonSeen || HasTag(chunk.id, "COMM");
    }
  });
  // A run that starts elsewhere, after the sound, is edited over exactly [from, to).
  if (!beforeSound) ForEachChunk(source, from, to, edit);
}

}  // namespace tarvel
