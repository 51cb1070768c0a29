/*
 * Computes the result of cutting silence from a WAV, RF64 or BW64, Wave64, AIFF or AIFF-C file, or
 * the message the file is rejected with. A reader for the family fills a Layout with the format,
 * where the audio lies and the chunks around it. Each frame is then judged loud by its peak
 * against the threshold or through WindowLoudness, and SoundStart and SoundEnd choose the frames
 * to keep. The result is the bytes in front of the audio chunk, a new chunk header, the kept
 * frames and everything after the chunk; the container's size and, through RewriteChunk, each
 * field that holds a frame count or sample position are then patched.
 */
#include "ReferenceAnyWav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::fuzz {

namespace {

// RIFF keeps its 32-bit container size at byte 4 and its form at 8, with the first chunk at 12; a
// chunk header is four id characters and a 32-bit size that counts neither the header nor the pad
// byte.
constexpr std::uint64_t RiffSizeAt = 4;
constexpr std::uint64_t FirstChunkAt = 12;
constexpr std::uint64_t ChunkHeader = 8;
constexpr std::uint64_t LargestRiffSize = 0xFFFFFFFF;
// Serves both as the largest 32-bit size and, in RF64, as the mark that a size is kept in ds64.
constexpr std::uint64_t Unknown32 = 0xFFFFFFFF;

// 16 bytes is the shortest fmt payload that holds bits per sample; 40 reaches the end of the
// extensible subformat, which starts at 24.
constexpr std::uint64_t ShortestFormat = 16;
constexpr std::uint64_t ExtensibleFormat = 40;
constexpr std::uint64_t SubFormatAt = 24;
constexpr std::size_t GuidSize = 16;
constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
constexpr std::uint16_t ALawTag = 6;
constexpr std::uint16_t MuLawTag = 7;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;
// Bytes 4 to 15 that an extensible subformat must carry; its first four bytes are then read as the
// format tag.
constexpr std::uint8_t SubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                            0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The frame count is the first four bytes of a RIFF fact payload.
constexpr std::uint64_t FactFramesSize = 4;
// The field at 338 is 8 bytes long, so a payload of 346 = 338 + 8 bytes or more holds it whole.
constexpr std::uint64_t BextTimeReferenceAt = 338;
constexpr std::uint64_t BextPatchedSize = 346;

// Wave64's GUIDs: riff, and the codes of every other chunk in front of one tail.
constexpr std::uint8_t Wave64Riff[GuidSize] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                               0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t Wave64Tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                         0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// A Wave64 file starts with the riff GUID, an 8-byte size and the wave GUID, 16 + 8 + 16 = 40
// bytes; a chunk header is a GUID and an 8-byte size that counts the header's own 24 bytes.
constexpr std::uint64_t Wave64Header = 40;
constexpr std::uint64_t Wave64ChunkHeader = 24;

// Messages that the readers return; a null pointer means the file was read.
const char* const NoRiff = "No \"RIFF\" identifier";
const char* const NoWave = "No \"WAVE\" identifier";
const char* const NoAiff = "No \"AIFF\" identifier";
const char* const NoFormatChunk = "No \"fmt \" chunk";
const char* const NoDataChunk = "No \"data\" chunk";
const char* const NoDs64 = "No \"ds64\" chunk";
const char* const NoComm = "No \"COMM\" chunk";
const char* const NoSsnd = "No \"SSND\" chunk";
const char* const NotPcmOrFloat = "Not a PCM or float format";
const char* const Unsupported = "Unsupported sample format";
const char* const TooLarge = "File too large";

enum class Family { Riff, Rf64, Wave64, Aiff };
enum class SampleKind { Unsigned, Signed, Float, MuLaw, ALaw };

// sampleBytes is whole bytes per sample of one channel, and channels are interleaved; bigEndian is
// set only by AiffFormat, for the types other than sowt.
struct Format {
  SampleKind kind = SampleKind::Signed;
  bool bigEndian = false;
  std::uint64_t rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t sampleBytes = 0;
  std::uint64_t FrameBytes() const { return channels * sampleBytes; }
};

// Every Chunk recorded lies wholly inside the file; payload is at + 8, or at + 24 for Wave64.
struct Chunk {
  std::uint64_t at;  // where its header starts
  std::string id;    // four characters; for Wave64 the code of its GUID, or "" for another GUID
  std::uint64_t payload;
  std::uint64_t size;  // of the payload
};

// Where the audio is and what surrounds it.
struct Layout {
  Family family = Family::Riff;
  Format format;
  std::uint64_t dataHeader = 0;  // where the chunk of the frames starts
  std::uint64_t dataStart = 0;   // its first frame
  std::uint64_t dataEnd = 0;     // one past its last byte of frames, as far as the file holds them
  std::uint64_t after = 0;       // the first byte after that chunk
  bool riff32Unknown = false;    // RF64: the 32-bit sizes hold 0xFFFFFFFF
  bool data32Unknown = false;
  std::vector<Chunk> before;  // the chunks in front of the audio
  std::vector<Chunk> behind;  // the chunks after it, as far as they fit
};

// Reads `width` bytes at `at`, least significant first, without a bounds check; callers make sure
// the bytes are in the file.
std::uint64_t Little(const Bytes& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width; i-- > 0;) value = value << 8 | bytes[at + static_cast<std::uint64_t>(i)];
  return value;
}

// The big-endian twin of Little, equally unchecked.
std::uint64_t BigValue(const Bytes& bytes, std::uint64_t at, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value = value << 8 | bytes[at + static_cast<std::uint64_t>(i)];
  return value;
}

// Writes in place without growing the vector; the Append forms grow it first.
void PutLittle(Bytes& bytes, std::uint64_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutBig(Bytes& bytes, std::uint64_t at, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + static_cast<std::uint64_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

void AppendLittle(Bytes& bytes, std::uint64_t value, int width) {
  bytes.resize(bytes.size() + static_cast<std::size_t>(width));
  PutLittle(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}

void AppendBig(Bytes& bytes, std::uint64_t value, int width) {
  bytes.resize(bytes.size() + static_cast<std::size_t>(width));
  PutBig(bytes, bytes.size() - static_cast<std::size_t>(width), value, width);
}

// Unlike TagAt, checks that all four bytes are present.
bool HasTag(const Bytes& bytes, std::uint64_t at, const char* tag) {
  return at + 4 <= bytes.size() && std::memcmp(bytes.data() + at, tag, 4) == 0;
}

std::string TagAt(const Bytes& bytes, std::uint64_t at) {
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
}

bool IsKnownTag(std::uint64_t tag) {
  return tag == PcmTag || tag == FloatTag || tag == ALawTag || tag == MuLawTag;
}

// The `fmt ` chunk of the WAV family.
const char* ReadWaveFormat(const Bytes& source, std::uint64_t payload, std::uint64_t size, Format& format) {
  // Anything shorter than 16 bytes lacks the bits-per-sample field read below.
  if (size < ShortestFormat) return Unsupported;
  std::uint64_t tag = Little(source, payload, 2);
  if (tag == ExtensibleTag) {
    if (size < ExtensibleFormat) return NotPcmOrFloat;
    // For the extensible format the tag becomes the subformat's first four bytes; a value above
    // 0xFFFF matches none of the known tags and is refused below.
    tag = Little(source, payload + SubFormatAt, 4);
    if (std::memcmp(source.data() + payload + SubFormatAt + 4, SubFormatTail, 12) != 0) return NotPcmOrFloat;
  }
  if (!IsKnownTag(tag)) return NotPcmOrFloat;
  auto channels = static_cast<std::uint16_t>(Little(source, payload + 2, 2));
  std::uint64_t blockAlign = Little(source, payload + 12, 2);
  std::uint64_t bits = Little(source, payload + 14, 2);
  bool fits = false;
  switch (tag) {
    case PcmTag:
      fits = bits == 8 || bits == 16 || bits == 24 || bits == 32;
      // 8-bit PCM is unsigned and wider PCM signed; both G.711 tags take only 8 bits.
      format.kind = bits == 8 ? SampleKind::Unsigned : SampleKind::Signed;
      break;
    case FloatTag:
      fits = bits == 32 || bits == 64;
      format.kind = SampleKind::Float;
      break;
    default:
      fits = bits == 8;
      format.kind = tag == MuLawTag ? SampleKind::MuLaw : SampleKind::ALaw;
      break;
  }
  // The block align must be whole bytes for every channel: 4 for stereo 16-bit, 1 for mono A-law.
  // format.kind is already written even when this refuses.
  if (channels < 1 || !fits || blockAlign != channels * bits / 8) return Unsupported;
  format.channels = channels;
  format.sampleBytes = bits / 8;
  // The rate is taken as stored, not checked.
  format.rate = Little(source, payload + 4, 4);
  return nullptr;
}

// The size of a RIFF or RF64 chunk: its own, or for 0xFFFFFFFF in RF64 the one ds64 gives it.
struct Ds64 {
  // The 64-bit data size, at offset 8 of the ds64 payload.
  std::uint64_t data = 0;
  // Each entry pairs a chunk id with its 64-bit size, in file order.
  std::vector<std::pair<std::string, std::uint64_t>> table;
};

// Only an exact 0xFFFFFFFF, and only with a ds64, is looked up; the first entry for the id wins,
// and an id without an entry keeps 0xFFFFFFFF, which callers test against the bytes left like any
// other size.
std::uint64_t ChunkSize(const Bytes& source, std::uint64_t at, const std::optional<Ds64>& ds64) {
  std::uint64_t size = Little(source, at + 4, 4);
  if (!ds64 || size != Unknown32) return size;
  std::string id = TagAt(source, at);
  if (id == "data") return ds64->data;
  for (const auto& [name, value] : ds64->table) {
    if (name == id) return value;
  }
  return size;
}

// The chunks of RIFF and RF64 from byte `at` on, as far as each fits in the file.
std::vector<Chunk> RiffChunksFrom(const Bytes& source, std::uint64_t at, const std::optional<Ds64>& ds64) {
  std::vector<Chunk> chunks;
  while (at + ChunkHeader <= source.size()) {
    std::uint64_t size = ChunkSize(source, at, ds64);
    // A subtraction, so that a 64-bit size from ds64 cannot wrap the sum; at + 8 is already known
    // to fit.
    if (size > source.size() - at - ChunkHeader) break;
    chunks.push_back({at, TagAt(source, at), at + ChunkHeader, size});
    // Odd sizes skip a pad byte: a 5-byte chunk at 100 puts the next at 100 + 8 + 5 + 1 = 114.
    at += ChunkHeader + size + size % 2;
  }
  return chunks;
}

// Bytes 4 to 7 are not read; the walk follows the chunks to the file's real end. Only the first
// fmt is parsed, later ones stay plain chunks, and each chunk before data, fmt and any ds64
// included, goes into `before`.
const char* WalkRiff(const Bytes& source, Layout& layout, const std::optional<Ds64>& ds64) {
  const std::uint64_t size = source.size();
  bool haveFormat = false;
  for (std::uint64_t at = FirstChunkAt;;) {
    // Running out before a fmt chunk is reported as no fmt; after it, as no data.
    const char* atTheEnd = haveFormat ? NoDataChunk : NoFormatChunk;
    if (at + ChunkHeader > size) return atTheEnd;
    std::string id = TagAt(source, at);
    std::uint64_t chunkSize = ChunkSize(source, at, ds64);
    if (id == "data") {
      if (!haveFormat) return NoFormatChunk;
      // Only plain RIFF, without ds64, is refused when its size beyond the first 8 bytes exceeds
      // 32 bits.
      if (!ds64 && size - 8 > LargestRiffSize) return TooLarge;
      layout.dataHeader = at;
      layout.dataStart = at + ChunkHeader;
      layout.data32Unknown = ds64 && Little(source, at + 4, 4) == Unknown32;
      // A data chunk longer than the file is still taken and runs to the file's end with nothing
      // behind it, whereas any other chunk that does not fit ends the walk with an error.
      bool fits = chunkSize <= size - layout.dataStart;
      layout.dataEnd = fits ? layout.dataStart + chunkSize : size;
      // The pad byte after odd data is skipped, but never past the file's end.
      layout.after = fits ? std::min(layout.dataEnd + chunkSize % 2, size) : size;
      layout.behind = RiffChunksFrom(source, layout.after, ds64);
      return nullptr;
    }
    if (chunkSize > size - at - ChunkHeader) return atTheEnd;  // RF64 sizes may wrap a sum
    if (id == "fmt " && !haveFormat) {
      if (const char* why = ReadWaveFormat(source, at + ChunkHeader, chunkSize, layout.format)) return why;
      haveFormat = true;
    }
    layout.before.push_back({at, id, at + ChunkHeader, chunkSize});
    at += ChunkHeader + chunkSize + chunkSize % 2;
  }
}

const char* ReadRf64(const Bytes& source, Layout& layout) {
  if (!HasTag(source, 8, "WAVE")) return NoWave;
  if (!HasTag(source, 12, "ds64") || source.size() < 20) return NoDs64;
  std::uint64_t size = Little(source, 16, 4);
  // The ds64 payload starts at 20 and needs 28 bytes: RIFF size, data size and sample count of 8
  // bytes each, then a 4-byte table length at 44.
  if (size < 28 || size > source.size() - 20) return NoDs64;
  Ds64 ds64;
  ds64.data = Little(source, 28, 8);
  std::uint64_t entries = Little(source, 44, 4);
  // Entries start at 48, 12 bytes each, an id and an 8-byte size; reading stops at the stated
  // count or before an entry that runs past the payload. With size 28, the first entry would end
  // at 60, past 48, so none is read.
  for (std::uint64_t i = 0; i < entries && 48 + 12 * (i + 1) <= 20 + size; ++i) {
    ds64.table.emplace_back(TagAt(source, 48 + 12 * i), Little(source, 52 + 12 * i, 8));
  }
  // Tells the result whether to keep the mark in its own 32-bit size.
  layout.riff32Unknown = Little(source, 4, 4) == Unknown32;
  // The walk starts at byte 12, so ds64 becomes the first chunk of `before`.
  return WalkRiff(source, layout, ds64);
}

// Wave64: the code of a GUID, or "" for one without the tail.
std::string CodeOf(const Bytes& source, std::uint64_t at) {
  // Reads 16 bytes at `at` unchecked; each caller first makes sure a 24-byte chunk header, or the
  // 40-byte file header, is present.
  if (std::memcmp(source.data() + at + 4, Wave64Tail, 12) != 0) return "";
  return TagAt(source, at);
}

// Wave64 chunks start on 8-byte boundaries: 45 rounds up to 48, and 48 stays.
std::uint64_t RoundUp8(std::uint64_t value) { return (value + 7) / 8 * 8; }

std::vector<Chunk> Wave64ChunksFrom(const Bytes& source, std::uint64_t at) {
  std::vector<Chunk> chunks;
  while (at + Wave64ChunkHeader <= source.size()) {
    // `whole` counts the header; one below 24 ends the walk, which also keeps a size of 0 from
    // leaving `at` in place forever.
    std::uint64_t whole = Little(source, at + GuidSize, 8);
    if (whole < Wave64ChunkHeader || whole - Wave64ChunkHeader > source.size() - at - Wave64ChunkHeader)
      break;
    chunks.push_back({at, CodeOf(source, at), at + Wave64ChunkHeader, whole - Wave64ChunkHeader});
    at = RoundUp8(at + whole);
  }
  return chunks;
}

const char* ReadWave64(const Bytes& source, Layout& layout) {
  const std::uint64_t size = source.size();
  // The caller has checked the riff GUID; the 64-bit size at 16 is not read, and the form is known
  // only by the GUID at 24.
  if (size < Wave64Header || CodeOf(source, 24) != "wave") return NoWave;
  bool haveFormat = false;
  for (std::uint64_t at = Wave64Header;;) {
    const char* atTheEnd = haveFormat ? NoDataChunk : NoFormatChunk;
    if (at + Wave64ChunkHeader > size) return atTheEnd;
    std::uint64_t whole = Little(source, at + GuidSize, 8);
    std::string code = CodeOf(source, at);
    std::uint64_t payload = at + Wave64ChunkHeader;
    // Compared as a subtraction, so a huge 64-bit size cannot wrap at + whole.
    bool sizeFits = whole >= Wave64ChunkHeader && whole - Wave64ChunkHeader <= size - payload;
    if (code == "data") {
      if (!haveFormat) return NoFormatChunk;
      layout.dataHeader = at;
      layout.dataStart = payload;
      // The size counts the header, so the data ends at at + whole rather than payload + whole; no
      // 32-bit limit applies, so nothing is too large here.
      layout.dataEnd = sizeFits ? at + whole : size;
      layout.after = sizeFits ? std::min(RoundUp8(at + whole), size) : size;
      layout.behind = Wave64ChunksFrom(source, layout.after);
      return nullptr;
    }
    if (!sizeFits) return atTheEnd;
    if (code == "fmt " && !haveFormat) {
      if (const char* why = ReadWaveFormat(source, payload, whole - Wave64ChunkHeader, layout.format))
        return why;
      haveFormat = true;
    }
    layout.before.push_back({at, code, payload, whole - Wave64ChunkHeader});
    at = RoundUp8(at + whole);
  }
}

// The 80-bit float of COMM's rate, rounded to the nearest whole number; 0 for one that is negative, not
// finite, or too large for 32 bits. The machine's long double, where it is of the same 80 bits, holds the
// value exactly.
std::uint64_t ExtendedRate(const Bytes& source, std::uint64_t at) {
  // The 80-bit float has a sign bit, 15 exponent bits biased by 16383 and a 64-bit mantissa with
  // an explicit integer bit.
  std::uint64_t signAndExponent = BigValue(source, at, 2);
  std::uint64_t mantissa = BigValue(source, at + 2, 8);
  // A set sign bit makes the first two bytes 0x8000 or more, and the all-ones exponent marks an
  // infinity or NaN; both give 0.
  if (signAndExponent >= 0x7FFF) return 0;
  // Example: 44100 is stored with exponent 0x400E and mantissa 0xAC44 followed by 48 zero bits;
  // 16398 - 16383 - 63 = -48, and 0xAC44 * 2^48 * 2^-48 = 44100.
  long double value =
      std::ldexp(static_cast<long double>(mantissa), static_cast<int>(signAndExponent) - 16383 - 63);
  // Values rounding to 2^32 or more give 0.
  if (value >= 4294967295.5L) return 0;
  return static_cast<std::uint64_t>(std::floor(value + 0.5L));
}

// AIFF-C's compression types that the mode takes, and the sample format of each.
const char* AiffFormat(const std::string& type, std::uint64_t bits, Format& format) {
  // sowt is the only little-endian type.
  format.bigEndian = type != "sowt";
  if (type == "NONE" || type == "twos" || type == "sowt") {
    format.kind = SampleKind::Signed;
    // Bits round up to whole bytes: 12 bits take 2. Zero bits, or more than 32, fall outside 1 to
    // 4 bytes and are refused.
    format.sampleBytes = (bits + 7) / 8;
    return format.sampleBytes >= 1 && format.sampleBytes <= 4 ? nullptr : Unsupported;
  }
  // For these types the width comes from the type alone, and COMM's bit count is ignored.
  if (type == "in24" || type == "in32") {
    format.kind = SampleKind::Signed;
    format.sampleBytes = type == "in24" ? 3 : 4;
  } else if (type == "fl32" || type == "FL32" || type == "fl64" || type == "FL64") {
    format.kind = SampleKind::Float;
    format.sampleBytes = type == "fl32" || type == "FL32" ? 4 : 8;
  } else if (type == "ulaw" || type == "alaw") {
    format.kind = type == "ulaw" ? SampleKind::MuLaw : SampleKind::ALaw;
    format.sampleBytes = 1;
  } else {
    return NotPcmOrFloat;
  }
  return nullptr;
}

std::vector<Chunk> AiffChunksFrom(const Bytes& source, std::uint64_t at) {
  std::vector<Chunk> chunks;
  while (at + ChunkHeader <= source.size()) {
    std::uint64_t size = BigValue(source, at + 4, 4);
    if (size > source.size() - at - ChunkHeader) break;
    chunks.push_back({at, TagAt(source, at), at + ChunkHeader, size});
    at += ChunkHeader + size + size % 2;
  }
  return chunks;
}

const char* ReadAiff(const Bytes& source, Layout& layout) {
  // The FORM size at byte 4 is not read. COMM may come before or after SSND; only the first of
  // each is used, and the walk goes on past SSND for a later COMM.
  const std::uint64_t size = source.size();
  if (!HasTag(source, 8, "AIFF") && !HasTag(source, 8, "AIFC")) return NoAiff;
  bool compressed = HasTag(source, 8, "AIFC");
  bool haveCommon = false;
  bool haveSound = false;
  for (std::uint64_t at = FirstChunkAt; at + ChunkHeader <= size;) {
    std::string id = TagAt(source, at);
    std::uint64_t chunkSize = BigValue(source, at + 4, 4);
    std::uint64_t payload = at + ChunkHeader;
    bool fits = chunkSize <= size - payload;
    if (id == "SSND" && !haveSound) {
      // SSND's payload starts with a 4-byte offset and a 4-byte block size, so fewer than 8 bytes
      // are refused.
      if (chunkSize < 8) return NoSsnd;
      std::uint64_t end = fits ? payload + chunkSize : size;
      layout.dataHeader = at;
      // An offset that the file ends inside puts the first frame past the end whatever its value.
      std::uint64_t offset = payload + 4 <= size ? BigValue(source, payload, 4) : 0;
      // The offset skips bytes after those 8; the block size is not read. Capping at `end` keeps
      // dataStart from passing dataEnd, so an offset beyond the chunk leaves no frames.
      layout.dataStart = std::min(payload + 8 + offset, end);
      layout.dataEnd = end;
      layout.after = fits ? std::min(end + chunkSize % 2, size) : size;
      haveSound = true;
      // SSND reaching the file's end ends the walk; otherwise it goes on after the chunk.
      if (layout.after == size) break;
      at = layout.after;
      continue;
    }
    // Once audio is found, a chunk that does not fit just ends the walk; before that, the error
    // names what is still missing.
    if (!fits) {
      if (haveSound) break;
      return haveCommon ? NoSsnd : NoComm;
    }
    if (id == "COMM" && !haveCommon) {
      // COMM holds channels (2 bytes), frame count (4), bits (2) and an 80-bit rate, 18 bytes, and
      // AIFF-C adds a 4-byte compression type; the frame count is not read, and RewriteChunk
      // writes the kept count there.
      if (chunkSize < (compressed ? 22u : 18u)) return Unsupported;
      std::string type = compressed ? TagAt(source, payload + 18) : "NONE";
      if (const char* why = AiffFormat(type, BigValue(source, payload + 6, 2), layout.format)) return why;
      layout.format.channels = static_cast<std::uint16_t>(BigValue(source, payload, 2));
      layout.format.rate = ExtendedRate(source, payload + 8);
      if (layout.format.channels < 1) return Unsupported;
      haveCommon = true;
    }
    at = payload + chunkSize + chunkSize % 2;
  }
  if (!haveCommon) return NoComm;
  if (!haveSound) return NoSsnd;
  if (size - 8 > LargestRiffSize) return TooLarge;
  // Every chunk in front of SSND fitted, or the loop would have failed, so this walk from 12
  // passes through them all; those at or past SSND's header are then dropped.
  layout.before = AiffChunksFrom(source, FirstChunkAt);
  layout.before.erase(std::remove_if(layout.before.begin(), layout.before.end(),
                                     [&](const Chunk& chunk) { return chunk.at >= layout.dataHeader; }),
                      layout.before.end());
  layout.behind = AiffChunksFrom(source, layout.after);
  return nullptr;
}

// G.711 by its segments: mu-law steps of 2 from 33 less 33, A-law steps of 2 from 1 or from 33, scaled
// to 16 bits.
std::int64_t MuLawValue(std::uint8_t byte) {
  // The byte is stored inverted; once inverted, bit 7 is the sign, bits 4 to 6 the segment and
  // bits 0 to 3 the step. 0xFF gives 0; 0x80 inverts to 0x7F, segment 7 and step 15, so 4 * ((63
  // << 7) - 33) = 32124; 0x00 gives -32124.
  int inverted = 0xFF - byte;
  int magnitude = 4 * (((2 * (inverted % 16) + 33) << (inverted / 16 % 8)) - 33);
  return inverted >= 128 ? -magnitude : magnitude;
}

std::int64_t ALawValue(std::uint8_t byte) {
  // A-law bytes are XORed with 0x55, and a set top bit then means positive: 0xD5 becomes 0x80,
  // segment 0 and step 0, so 8 * 1 = 8; 0xAA becomes 0xFF, so 8 * (63 << 6) = 32256.
  int bits = byte ^ 0x55;
  int segment = bits / 16 % 8;
  int step = 2 * (bits % 16);
  int magnitude = 8 * (segment == 0 ? step + 1 : (step + 33) << (segment - 1));
  return bits >= 128 ? magnitude : -magnitude;
}

// Both ends are included, so a sample exactly at the threshold is silent.
bool Within(std::int64_t value, std::int64_t scale, std::int32_t threshold) {
  std::int64_t limit = scale * threshold;
  return -limit <= value && value <= limit;
}

bool FloatWithin(double sample, std::int32_t threshold) {
  // Puts the float on the 16-bit scale; a NaN or an infinite sample is never silent.
  double level = sample * 32768.0;
  return !std::isnan(level) && -static_cast<double>(threshold) <= level &&
         level <= static_cast<double>(threshold);
}

bool SampleSilent(const Bytes& source, std::uint64_t at, const Format& format, std::int32_t threshold) {
  int width = static_cast<int>(format.sampleBytes);
  std::uint64_t raw = format.bigEndian ? BigValue(source, at, width) : Little(source, at, width);
  switch (format.kind) {
    case SampleKind::MuLaw:
      return Within(MuLawValue(static_cast<std::uint8_t>(raw)), 1, threshold);
    case SampleKind::ALaw:
      return Within(ALawValue(static_cast<std::uint8_t>(raw)), 1, threshold);
    case SampleKind::Unsigned:
      // 8-bit unsigned is centred on 128: 0x80 gives 0, 0x00 gives -32768 and 0xFF gives 32512.
      return Within((static_cast<std::int64_t>(raw) - 128) * 256, 1, threshold);
    case SampleKind::Float: {
      if (width == 4) {
        auto bits = static_cast<std::uint32_t>(raw);
        float sample;
        // memcpy reads the stored bits as a float without conversion.
        std::memcpy(&sample, &bits, sizeof sample);
        return FloatWithin(static_cast<double>(sample), threshold);
      }
      double sample;
      std::memcpy(&sample, &raw, sizeof sample);
      return FloatWithin(sample, threshold);
    }
    case SampleKind::Signed:
      break;
  }
  // A signed sample of `width` bytes, on the 16-bit scale: 8 bits count 256 times, 24 bits 1/256, 32 bits
  // 1/65536; compared exactly as value * 2^16 against threshold * 2^(8 * width).
  std::int64_t value = static_cast<std::int64_t>(raw);
  // Sign extension: a value at or above 2^(8w - 1) is negative.
  std::int64_t top = std::int64_t{1} << (8 * width - 1);
  if (value >= top) value -= 2 * top;
  // Example: a 24-bit 300 with threshold 1 gives 300 * 65536 = 19660800, above 1 * 2^24 =
  // 16777216, so it is loud, while 256 lands exactly on the limit and is silent.
  return Within(value * 65536, std::int64_t{1} << (8 * width), threshold);
}

// A sample as the level counts it, in 1/65536 steps of the 16-bit scale; floats held to full scale and
// rounded to the nearest step, NaN marked.
Sample LevelSample(const Bytes& source, std::uint64_t at, const Format& format) {
  // One step is 2^-31 of full scale, so 16-bit samples are multiplied by 65536, 24-bit ones by 256
  // and 32-bit ones by 1.
  int width = static_cast<int>(format.sampleBytes);
  std::uint64_t raw = format.bigEndian ? BigValue(source, at, width) : Little(source, at, width);
  switch (format.kind) {
    case SampleKind::MuLaw:
      return {MuLawValue(static_cast<std::uint8_t>(raw)) * 65536};
    case SampleKind::ALaw:
      return {ALawValue(static_cast<std::uint8_t>(raw)) * 65536};
    case SampleKind::Unsigned:
      return {(static_cast<std::int64_t>(raw) - 128) * 256 * 65536};
    case SampleKind::Float: {
      double sample;
      if (width == 4) {
        auto bits = static_cast<std::uint32_t>(raw);
        float single;
        std::memcpy(&single, &bits, sizeof single);
        sample = single;
      } else {
        std::memcpy(&sample, &raw, sizeof sample);
      }
      if (std::isnan(sample)) return {0, true};
      // -1.0 and +1.0 become -2^31 and 2^31, and the clamp below makes them -(2^31 - 1) and 2^31 -
      // 1.
      double steps = std::nearbyint(std::clamp(sample, -1.0, 1.0) * 2147483648.0);
      return {static_cast<std::int64_t>(std::clamp(steps, -2147483647.0, 2147483647.0))};
    }
    case SampleKind::Signed:
      break;
  }
  std::int64_t value = static_cast<std::int64_t>(raw);
  std::int64_t top = std::int64_t{1} << (8 * width - 1);
  if (value >= top) value -= 2 * top;
  return {value * (std::int64_t{1} << (8 * (4 - width)))};
}

// A frame is silent only if each channel's sample is; channel c sits at at + c * sampleBytes.
bool FrameSilent(const Bytes& source, std::uint64_t at, const Format& format, std::int32_t threshold) {
  for (std::uint64_t channel = 0; channel < format.channels; ++channel) {
    if (!SampleSilent(source, at + channel * format.sampleBytes, format, threshold)) return false;
  }
  return true;
}

// The kept frames [first, end) and how a sample position of the source lands in the result.
struct Cut {
  std::uint64_t first;
  std::uint64_t end;

  // Positions are clamped into [first, end] and moved back by first: with first 100 and end 400,
  // 50 maps to 0, 250 to 150, and 500 to 300, the kept length.
  std::uint64_t Map(std::uint64_t p) const {
    if (p < first) return 0;
    if (p > end) return end - first;
    return p - first;
  }
};

// The sample offset of the first point of `id` in the first `cue ` chunk.
std::optional<std::uint64_t> CuePosition(const Bytes& source, const Layout& layout, std::uint64_t id) {
  // Chunks are searched in file order, but only the first cue chunk counts; one shorter than 4
  // bytes yields nothing. Each 24-byte point holds its id at 0 and its sample offset at 20.
  std::vector<Chunk> all = layout.before;
  all.insert(all.end(), layout.behind.begin(), layout.behind.end());
  for (const Chunk& chunk : all) {
    if (chunk.id != "cue ") continue;
    if (chunk.size < 4) return std::nullopt;
    std::uint64_t count = Little(source, chunk.payload, 4);
    for (std::uint64_t i = 0; i < count && 4 + 24 * (i + 1) <= chunk.size; ++i) {
      std::uint64_t point = chunk.payload + 4 + 24 * i;
      if (Little(source, point, 4) == id) return Little(source, point + 20, 4);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// Writes the fields of one chunk that follow the cut into the result, where the chunk lies at `shift`
// bytes from its place in the source.
void RewriteChunk(Bytes& result, const Bytes& source, const Layout& layout, const Chunk& chunk,
                  std::int64_t shift, const Cut& cut, std::uint64_t resultSize, bool& commonSeen) {
  // Chunks before the audio are copied unchanged and get shift 0; chunks behind it have moved by
  // `shift`. Fields are read from the source, which still matches the result at those places.
  auto at = [&](std::uint64_t offset) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(offset) + shift);
  };
  const std::uint64_t kept = cut.end - cut.first;
  const std::uint64_t p = chunk.payload;
  if (layout.family == Family::Aiff) {
    // Only the first COMM in file order gets the kept frame count, at payload offset 2.
    if (chunk.id == "COMM" && !commonSeen) PutBig(result, at(p + 2), kept, 4);
    if (chunk.id == "COMM") commonSeen = true;
    if (chunk.id == "MARK" && chunk.size >= 2) {
      std::uint64_t markers = BigValue(source, p, 2);
      std::uint64_t m = p + 2;
      // A marker is a 2-byte id, a 4-byte position and a counted name; m + 7 within the chunk
      // keeps the position and the name's count byte inside.
      for (std::uint64_t i = 0; i < markers && m + 7 <= p + chunk.size; ++i) {
        PutBig(result, at(m + 2), cut.Map(BigValue(source, m + 2, 4)), 4);
        std::uint64_t name = 1 + source[m + 6];
        // The name, count byte included, is padded to an even length: "ab" takes 3 bytes plus 1
        // pad, putting the next marker 10 bytes on.
        m += 6 + name + name % 2;
      }
    }
    return;
  }
  // Only the ds64 at byte 12 is the one ReadRf64 read; its RIFF size, data size and sample count
  // are set, and its table is left as it was.
  if (chunk.id == "ds64" && layout.family == Family::Rf64 && chunk.at == FirstChunkAt) {
    PutLittle(result, at(p), resultSize - 8, 8);
    PutLittle(result, at(p + 8), kept * layout.format.FrameBytes(), 8);
    PutLittle(result, at(p + 16), kept, 8);
  } else if (chunk.id == "fact") {
    if (layout.family == Family::Wave64) {
      if (chunk.size >= 8) PutLittle(result, at(p), kept, 8);
    } else if (chunk.size >= FactFramesSize) {
      // An RF64 fact count of 0xFFFFFFFF is kept; any other takes the kept count, capped to 32
      // bits.
      bool keep = layout.family == Family::Rf64 && Little(source, p, 4) == Unknown32;
      if (!keep) PutLittle(result, at(p), std::min<std::uint64_t>(kept, Unknown32), 4);
    }
  } else if (chunk.id == "bext" && chunk.size >= BextPatchedSize) {
    std::uint64_t reference = p + BextTimeReferenceAt;
    // The reference moves by the frames cut from the front: 1000 with 48 frames cut becomes 1048.
    PutLittle(result, at(reference), Little(source, reference, 8) + cut.first, 8);
  } else if (chunk.id == "cue " && chunk.size >= 4) {
    std::uint64_t count = Little(source, p, 4);
    for (std::uint64_t i = 0; i < count && 4 + 24 * (i + 1) <= chunk.size; ++i) {
      std::uint64_t point = p + 4 + 24 * i;
      // The position at 4 and the sample offset at 20 are mapped; the point's other fields stay.
      PutLittle(result, at(point + 4), cut.Map(Little(source, point + 4, 4)), 4);
      PutLittle(result, at(point + 20), cut.Map(Little(source, point + 20, 4)), 4);
    }
  } else if (chunk.id == "smpl" && chunk.size >= 36) {
    std::uint64_t loops = Little(source, p + 28, 4);
    // The loop count is at 28 and loops start at 36, 24 bytes each, with start at 8 and end at 12.
    for (std::uint64_t i = 0; i < loops && 36 + 24 * (i + 1) <= chunk.size; ++i) {
      std::uint64_t loop = p + 36 + 24 * i;
      PutLittle(result, at(loop + 8), cut.Map(Little(source, loop + 8, 4)), 4);
      PutLittle(result, at(loop + 12), cut.Map(Little(source, loop + 12, 4)), 4);
    }
  } else if (chunk.id == "LIST" && chunk.size >= 4 && HasTag(source, p, "adtl")) {
    for (std::uint64_t sub = p + 4; sub + 8 <= p + chunk.size;) {
      std::uint64_t subSize = Little(source, sub + 4, 4);
      if (subSize > p + chunk.size - sub - 8) break;
      if (HasTag(source, sub, "ltxt") && subSize >= 8) {
        // The ltxt length becomes the part of [start, start + length) within the kept frames:
        // start 50, length 100 and kept frames 80 to 120 give 40, no overlap gives 0; without a
        // matching cue point the field stays.
        if (std::optional<std::uint64_t> start = CuePosition(source, layout, Little(source, sub + 8, 4))) {
          std::uint64_t from = std::max(*start, cut.first);
          std::uint64_t to = std::min(*start + Little(source, sub + 12, 4), cut.end);
          PutLittle(result, at(sub + 12), to > from ? to - from : 0, 4);
        }
      }
      sub += 8 + subSize + subSize % 2;
    }
  }
}

}  // namespace

std::variant<Trimmed, Rejected> ReferenceAnyWav(const Bytes& source, std::int32_t threshold,
                                                const CutSetting& setting, const LevelSetting& level) {
  Layout layout;
  const char* why = nullptr;
  // Wave64 is known by its 16-byte GUID before any four-character form is tested; RF64 and BW64
  // share one reader.
  if (source.size() >= GuidSize && std::memcmp(source.data(), Wave64Riff, GuidSize) == 0) {
    layout.family = Family::Wave64;
    why = ReadWave64(source, layout);
  } else if (HasTag(source, 0, "RF64") || HasTag(source, 0, "BW64")) {
    layout.family = Family::Rf64;
    why = ReadRf64(source, layout);
  } else if (HasTag(source, 0, "FORM")) {
    layout.family = Family::Aiff;
    why = ReadAiff(source, layout);
  } else if (!HasTag(source, 0, "RIFF")) {
    return Rejected{NoRiff};
  } else if (!HasTag(source, 8, "WAVE")) {
    return Rejected{NoWave};
  } else {
    why = WalkRiff(source, layout, std::nullopt);
  }
  if (why != nullptr) return Rejected{why};

  const Format& format = layout.format;
  const std::uint64_t frameBytes = format.FrameBytes();
  // A partial frame at the end of the data is not counted; it, the frames cut from the end and the
  // old pad byte are left out of the result.
  const std::uint64_t frames = (layout.dataEnd - layout.dataStart) / frameBytes;
  Samples samples;
  samples.channels = format.channels;
  CutSetting followed = setting;
  // Samples are read only when a rule needs them; level.rms is among these conditions, so
  // WindowLoudness below always gets them.
  if (level.rms || level.base != Base::Given || setting.keepEndFollows) {
    for (std::uint64_t i = 0; i < frames * format.channels; ++i) {
      samples.values.push_back(LevelSample(source, layout.dataStart + i * format.sampleBytes, format));
    }
    // The threshold from the setting byte may be replaced here by one that ThresholdFor derives
    // from the levels.
    threshold = ThresholdFor(samples, format.rate, level, threshold);
    if (setting.keepEndFollows)
      followed.keepEndMs = FollowingKeepEndMs(samples, format.rate, level, threshold);
  }
  const std::uint64_t window = WindowOf(level.windowMs, format.rate);
  std::vector<bool> loud;
  if (level.rms) {
    loud = WindowLoudness(samples, threshold, window);
  } else {
    // In peak mode a frame is loud when any of its channels lies beyond the threshold.
    for (std::uint64_t i = 0; i < frames; ++i) {
      loud.push_back(!FrameSilent(source, layout.dataStart + i * frameBytes, format, threshold));
    }
  }
  const CutCounts counts = CountsAt(followed, format.rate);
  const std::uint64_t start = SoundStart(loud, counts);
  // When SoundStart finds no loud frame, start is not below frames, so every frame is leading and
  // none is kept.
  std::uint64_t leading = frames;
  std::uint64_t trailing = 0;
  if (start < frames) {
    // keepStart frames in front of the sound are kept, but never below frame 0: start 1000 with
    // keepStart 400 gives leading 600, start 100 gives 0.
    leading = start - std::min(start, counts.keepStart);
    // The trailing search's windows see the frames that the leading cut keeps.
    std::vector<bool> kept =
        level.rms ? WindowLoudness(samples.Part(leading, frames - leading), threshold, window)
                  : std::vector<bool>(loud.begin() + static_cast<std::ptrdiff_t>(leading), loud.end());
    // fromStart begins at the first loud frame, so SoundEnd counts from start.
    std::vector<bool> fromStart(kept.begin() + static_cast<std::ptrdiff_t>(start - leading), kept.end());
    std::uint64_t end = start + SoundEnd(fromStart, counts, false);
    // Frames from end + keepEnd on are cut, none if that passes the last: 5000 frames with end
    // 3000 and keepEnd 400 leave 1600 trailing.
    trailing = frames - std::min(frames, end + counts.keepEnd);
  }
  const std::uint64_t kept = frames - leading - trailing;
  const std::uint64_t keptBytes = kept * frameBytes;
  const std::uint64_t keptFrom = layout.dataStart + leading * frameBytes;
  auto range = [&](std::uint64_t from, std::uint64_t to) {
    return Bytes(source.begin() + static_cast<std::ptrdiff_t>(from),
                 source.begin() + static_cast<std::ptrdiff_t>(to));
  };

  Trimmed trimmed;
  trimmed.leading = static_cast<std::int64_t>(leading);
  trimmed.trailing = static_cast<std::int64_t>(trailing);
  trimmed.stereo = format.channels == 2;
  Bytes& result = trimmed.bytes;
  // The bytes before the audio chunk are copied as they are, which is why chunks in front get
  // shift 0.
  result = range(0, layout.dataHeader);
  switch (layout.family) {
    case Family::Riff:
    case Family::Rf64:
      result.insert(result.end(), {'d', 'a', 't', 'a'});
      // An RF64 data size of 0xFFFFFFFF stays, since ds64 receives the full size; otherwise the
      // kept byte count goes here, capped to 32 bits.
      AppendLittle(result, layout.data32Unknown ? Unknown32 : std::min<std::uint64_t>(keptBytes, Unknown32),
                   4);
      break;
    case Family::Wave64: {
      Bytes guid = range(layout.dataHeader, layout.dataHeader + GuidSize);
      result.insert(result.end(), guid.begin(), guid.end());
      // Wave64's size includes the 24-byte header.
      AppendLittle(result, Wave64ChunkHeader + keptBytes, 8);
      break;
    }
    case Family::Aiff: {
      result.insert(result.end(), {'S', 'S', 'N', 'D'});
      // The SSND size also covers the offset, the block size and any bytes the offset skips: with
      // offset 0, dataStart - dataHeader - 8 is 8, so the size is 8 + keptBytes.
      AppendBig(result, layout.dataStart - layout.dataHeader - ChunkHeader + keptBytes, 4);
      Bytes offsetAndBlock = range(layout.dataHeader + ChunkHeader, layout.dataStart);
      result.insert(result.end(), offsetAndBlock.begin(), offsetAndBlock.end());
      break;
    }
  }
  // The new chunk's header length, 8 or 24, or more for SSND with its offset fields.
  std::uint64_t chunkLength = result.size() - layout.dataHeader;
  Bytes audio = range(keptFrom, keptFrom + keptBytes);
  result.insert(result.end(), audio.begin(), audio.end());
  chunkLength += keptBytes;
  if (layout.family == Family::Wave64) {
    // Wave64 is padded to 8 bytes only when something follows the audio chunk.
    if (layout.after < source.size()) result.resize(RoundUp8(result.size()), 0);
  } else if ((chunkLength - ChunkHeader) % 2 == 1) {
    result.push_back(0);
  }
  // How far everything behind the audio moved; negative when frames were cut.
  const std::int64_t shift =
      static_cast<std::int64_t>(result.size()) - static_cast<std::int64_t>(layout.after);
  Bytes rest = range(layout.after, source.size());
  result.insert(result.end(), rest.begin(), rest.end());

  switch (layout.family) {
    case Family::Riff:
      // RIFF and AIFF count the file without their first 8 bytes.
      PutLittle(result, RiffSizeAt, result.size() - 8, 4);
      break;
    case Family::Rf64:
      PutLittle(result, RiffSizeAt,
                layout.riff32Unknown ? Unknown32 : std::min<std::uint64_t>(result.size() - 8, Unknown32), 4);
      break;
    case Family::Wave64:
      // Wave64 counts the whole file, header included.
      PutLittle(result, GuidSize, result.size(), 8);
      break;
    case Family::Aiff:
      PutBig(result, RiffSizeAt, result.size() - 8, 4);
      break;
  }
  // Sample positions in the chunks are mapped through this range of source frames.
  const Cut cut{leading, leading + kept};
  bool commonSeen = false;
  // Each call gets the final size, which the RF64 ds64 records.
  for (const Chunk& chunk : layout.before)
    RewriteChunk(result, source, layout, chunk, 0, cut, result.size(), commonSeen);
  for (const Chunk& chunk : layout.behind)
    RewriteChunk(result, source, layout, chunk, shift, cut, result.size(), commonSeen);
  return trimmed;
}

}  // namespace tarvel::fuzz
