#include "Wave64Container.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "WaveChunkFields.h"
#include "WaveFormat.h"
#include "WaveTags.h"

namespace tarvel {

namespace {

constexpr std::uint64_t GuidSize = 16;
using Guid = std::array<std::uint8_t, GuidSize>;

// Wave64's chunks are named by GUIDs. The one its files start with is its own; every other but `list` is
// a four-character code in front of one tail.
constexpr Guid RiffGuid{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::array<std::uint8_t, 12> CodeGuidTail{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                    0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr FourCC WaveCode{"wave"};
constexpr FourCC JunkCode{"junk"};

constexpr std::uint64_t Wave64HeaderSize = 40;  // the riff GUID, its size, the wave GUID
constexpr std::uint64_t Wave64ChunkHeaderSize = 24;
constexpr std::uint64_t Alignment = 8;

struct Wave64Chunk {
  Guid guid;
  std::uint64_t payload;
  std::uint64_t size;  // of the payload
};

bool HasCodeTail(const std::uint8_t* guid) {
  return std::memcmp(guid + 4, CodeGuidTail.data(), CodeGuidTail.size()) == 0;
}

bool IsCode(const std::uint8_t* guid, FourCC code) { return HasTag(guid, code) && HasCodeTail(guid); }

Guid CodeGuid(FourCC code) {
  Guid guid{};
  std::copy(code.begin(), code.end(), guid.begin());
  std::copy(CodeGuidTail.begin(), CodeGuidTail.end(), guid.begin() + 4);
  return guid;
}

std::uint64_t Aligned(std::uint64_t offset) { return (offset + Alignment - 1) / Alignment * Alignment; }

std::optional<Wave64Chunk> ChunkAt(ReadAhead& source, std::uint64_t at, std::uint64_t to) {
  if (at > to || to - at < Wave64ChunkHeaderSize) return std::nullopt;
  std::uint8_t header[Wave64ChunkHeaderSize];
  source.ReadAt(at, header, sizeof header);
  Wave64Chunk chunk;
  std::copy_n(header, GuidSize, chunk.guid.begin());
  chunk.payload = at + Wave64ChunkHeaderSize;
  std::uint64_t size = LoadUint64(header + GuidSize);
  // A size too small to be one never fits.
  chunk.size = size < Wave64ChunkHeaderSize ? to : size - Wave64ChunkHeaderSize;
  return chunk;
}

void ForEachChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to,
                  const std::function<void(const Wave64Chunk&)>& visit) {
  for (std::uint64_t at = from;;) {
    std::optional<Wave64Chunk> chunk = ChunkAt(source, at, to);
    if (!chunk || chunk->size > to - chunk->payload) return;
    visit(*chunk);
    at = Aligned(chunk->payload + chunk->size);
  }
}

CuePoints FindCuePoints(ReadAhead& source, const AudioLayout& layout) {
  CuePoints points;
  bool found = false;
  auto take = [&](const Wave64Chunk& chunk) {
    if (found || !IsCode(chunk.guid.data(), CueTag)) return;
    points.Read(source, chunk.payload, chunk.size);
    found = true;
  };
  ForEachChunk(source, layout.formHeaderSize, layout.dataHeader, take);
  ForEachChunk(source, layout.afterData, layout.fileSize, take);
  return points;
}

// A GUID and a 64-bit size, as the result holds them.
std::vector<std::uint8_t> GuidSized(const Guid& guid, std::uint64_t size) {
  std::vector<std::uint8_t> bytes(guid.begin(), guid.end());
  bytes.resize(GuidSize + 8);
  StoreUint64(bytes.data() + GuidSize, size);
  return bytes;
}

// Wave64's junk chunk, whose size counts its header.
void AddJunkChunk(ConversionPlan& plan, std::uint64_t size) {
  if (size == 0) return;
  std::vector<std::uint8_t> chunk = GuidSized(CodeGuid(JunkCode), size);
  chunk.resize(size, 0);
  plan.AddBytes(std::move(chunk));
}

class Wave64Form final : public AnyFileContainer {
 public:
  bool Claims(const LeadBytes& first) const override { return first == RiffGuid; }

  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    AudioLayout layout = AnyFileLayout(*this, source.Size(), Wave64HeaderSize);
    ReadAhead ahead(source);
    std::uint8_t header[Wave64HeaderSize]{};
    std::size_t got = ahead.ReadAt(0, header, sizeof header);
    if (got < GuidSize || std::memcmp(header, RiffGuid.data(), GuidSize) != 0) {
      return Rejected(NoRiffIdentifier);
    }
    if (got < Wave64HeaderSize || !IsCode(header + 24, WaveCode)) return Rejected(NoWaveIdentifier);

    bool formatSeen = false;
    for (std::uint64_t at = Wave64HeaderSize;;) {
      std::string_view atEnd = formatSeen ? NoDataChunk : NoFormatChunk;
      std::optional<Wave64Chunk> chunk = ChunkAt(ahead, at, layout.fileSize);
      if (!chunk) return Rejected(atEnd);
      if (IsCode(chunk->guid.data(), DataTag)) {
        if (!formatSeen) return Rejected(NoFormatChunk);
        layout.dataHeader = at;
        layout.dataOffset = chunk->payload;
        std::uint64_t length = std::min(chunk->size, layout.fileSize - chunk->payload);
        layout.dataEnd = chunk->payload + length / layout.frameSize * layout.frameSize;
        layout.afterData = chunk->size <= layout.fileSize - chunk->payload
                               ? std::min(Aligned(chunk->payload + chunk->size), layout.fileSize)
                               : layout.fileSize;
        return layout;
      }
      if (chunk->size > layout.fileSize - chunk->payload) return Rejected(atEnd);
      if (IsCode(chunk->guid.data(), FormatTag) && !formatSeen) {
        if (std::optional<std::string_view> mismatch =
                ReadWaveFormat(ahead, chunk->payload, chunk->size, layout)) {
          return Rejected(*mismatch);
        }
        formatSeen = true;
      }
      at = Aligned(chunk->payload + chunk->size);
    }
  }

  // A junk chunk, a multiple of 8 bytes that holds at least its header.
  std::optional<PadShape> Pad() const override { return PadShape{Alignment, Wave64ChunkHeaderSize}; }

  // The sizes count the chunk headers, and zeros after the kept frames bring the chunks that follow back
  // to a multiple of 8 bytes. A data chunk that ends the file gets none, as the tools write it: their
  // readers take the bytes to the end of the file as frames.
  void LayOut(File&, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad,
              ConversionPlan& plan) const override {
    plan.AddBytes({});  // the form header, once the result's size is known
    plan.AddEditedRange(layout.formHeaderSize, layout.dataHeader);
    AddJunkChunk(plan, pad);
    plan.AddBytes(GuidSized(CodeGuid(DataTag), Wave64ChunkHeaderSize + kept.length));
    plan.AddSourceRange(kept.offset, kept.offset + kept.length);
    std::uint64_t padding = Aligned(kept.length) - kept.length;
    if (padding > 0 && layout.afterData < layout.fileSize)
      plan.AddBytes(std::vector<std::uint8_t>(padding, 0));
    plan.AddEditedRange(layout.afterData, layout.fileSize);

    std::vector<std::uint8_t> header = GuidSized(RiffGuid, plan.ResultSize() + layout.formHeaderSize);
    Guid wave = CodeGuid(WaveCode);
    header.insert(header.end(), wave.begin(), wave.end());
    plan.pieces.front() = PlannedBytes{std::move(header)};
  }

  void EditFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                  std::uint64_t to, FieldEdits& edits) const override {
    CuePoints cuePoints = FindCuePoints(source, layout);
    ForEachChunk(source, from, to, [&](const Wave64Chunk& chunk) {
      if (!HasCodeTail(chunk.guid.data())) return;
      EditWaveChunk(source, FourCC::At(chunk.guid.data()), chunk.payload, chunk.size, FrameCountField::Bits64,
                    cuePoints, cut, edits);
    });
  }
};

}  // namespace

const AnyFileContainer& Wave64Container() {
  static const Wave64Form unit;
  return unit;
}

}  // namespace tarvel
