#include "RiffContainer.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "IffChunks.h"
#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "WaveChunkFields.h"
#include "WaveFormat.h"
#include "WaveTags.h"

namespace tarvel {

namespace {

constexpr FourCC JunkTag{"JUNK"};

// A chunk of RIFF or RF64: its four-character id, where its payload starts, and its size.
struct RiffChunk {
  FourCC id;
  std::uint64_t payload;
  std::uint64_t size;
};

// The chunks of [from, to) in file order, as far as each one fits in the file.
void ForEachRiffChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to, const ChunkSizes& sizes,
                      const std::function<void(const RiffChunk&)>& visit) {
  for (std::uint64_t at = from; at <= to && to - at >= ChunkHeaderSize;) {
    std::uint8_t header[ChunkHeaderSize];
    source.ReadAt(at, header, sizeof header);
    RiffChunk chunk{FourCC::At(header), at + ChunkHeaderSize, 0};
    chunk.size = sizes.SizeOf(chunk.id, LoadUint32(header + 4));
    if (chunk.size > to - chunk.payload) return;
    visit(chunk);
    at = ChunkEnd(chunk.payload, chunk.size);
  }
}

// The cue points of the first `cue ` chunk, before the data or after it.
CuePoints FindCuePoints(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes) {
  CuePoints points;
  bool found = false;
  auto take = [&](const RiffChunk& chunk) {
    if (found || chunk.id != CueTag) return;
    points.Read(source, chunk.payload, chunk.size);
    found = true;
  };
  ForEachRiffChunk(source, layout.formHeaderSize, layout.dataHeader, sizes, take);
  ForEachRiffChunk(source, layout.afterData, layout.fileSize, sizes, take);
  return points;
}

// A `JUNK` chunk of `size` bytes with its header, or nothing.
void AddJunkChunk(ConversionPlan& plan, std::uint64_t size) {
  if (size == 0) return;
  std::vector<std::uint8_t> chunk = ChunkHeader(JunkTag, size - ChunkHeaderSize, ByteOrder::Little);
  chunk.resize(size, 0);
  plan.AddBytes(std::move(chunk));
}

class RiffWave final : public AnyFileContainer {
 public:
  bool Claims(const LeadBytes&) const override { return true; }

  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    AudioLayout layout = AnyFileLayout(*this, source.Size(), FormHeaderSize);
    ReadAhead ahead(source);
    const std::uint8_t* riff = layout.header.data();
    std::size_t got = ahead.ReadAt(0, layout.header.data(), FormHeaderSize);
    if (got < 4 || !HasTag(riff, RiffTag)) return Rejected(NoRiffIdentifier);
    if (got < FormHeaderSize || !HasTag(riff + 8, WaveTag)) return Rejected(NoWaveIdentifier);
    return WalkRiffChunks(ahead, layout, ChunkSizes{});
  }

  std::optional<PadShape> Pad() const override { return RiffPadShape(); }

  void LayOut(File&, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad,
              ConversionPlan& plan) const override {
    LayOutRiffForm(layout, kept, pad, SizesInDs64{}, plan);
  }

  void EditFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                  std::uint64_t to, FieldEdits& edits) const override {
    EditRiffChunks(source, layout, ChunkSizes{}, cut, from, to, edits);
  }
};

}  // namespace

const AnyFileContainer& RiffContainer() {
  static const RiffWave unit;
  return unit;
}

std::uint64_t ChunkSizes::SizeOf(FourCC id, std::uint32_t size) const {
  if (!fromDs64 || size != LargestSize32) return size;
  if (id == DataTag) return dataSize;
  auto entry = std::lower_bound(table.begin(), table.end(), id,
                                [](const auto& named, const FourCC& key) { return named.first < key; });
  return entry == table.end() || entry->first != id ? size : entry->second;
}

// The RIFF size is not trusted: the chunks are walked from the form type on, up to the data chunk. The
// data chunk's own size is: where it claims more than the file holds, as a streaming writer's placeholder
// or a file cut short does, the data runs to the end of the file.
std::variant<AudioLayout, Rejection> WalkRiffChunks(ReadAhead& source, AudioLayout layout,
                                                    const ChunkSizes& sizes) {
  bool formatSeen = false;
  for (std::uint64_t at = FormHeaderSize;;) {
    std::string_view atEnd = formatSeen ? NoDataChunk : NoFormatChunk;
    std::uint8_t chunk[ChunkHeaderSize];
    if (at > layout.fileSize || layout.fileSize - at < ChunkHeaderSize) return Rejected(atEnd);
    source.ReadAt(at, chunk, sizeof chunk);
    FourCC id = FourCC::At(chunk);
    std::uint64_t payload = at + ChunkHeaderSize;
    std::uint64_t size = sizes.SizeOf(id, LoadUint32(chunk + 4));
    if (id == DataTag) {
      if (!formatSeen) return Rejected(NoFormatChunk);
      if (!sizes.fromDs64 && layout.fileSize > MaxFileSize) return Rejected(FileTooLarge);
      layout.dataHeader = at;
      layout.dataOffset = payload;
      std::uint64_t length = std::min(size, layout.fileSize - payload);
      layout.dataEnd = payload + length / layout.frameSize * layout.frameSize;
      layout.afterData = size <= layout.fileSize - payload
                             ? std::min(ChunkEnd(payload, size), layout.fileSize)
                             : layout.fileSize;
      return layout;
    }
    if (size > layout.fileSize - payload) return Rejected(atEnd);
    if (id == FormatTag && !formatSeen) {
      if (std::optional<std::string_view> mismatch = ReadWaveFormat(source, payload, size, layout)) {
        return Rejected(*mismatch);
      }
      formatSeen = true;
    }
    at = ChunkEnd(payload, size);
  }
}

void EditRiffChunks(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes,
                    const CutPositions& cut, std::uint64_t from, std::uint64_t to, FieldEdits& edits) {
  CuePoints cuePoints = FindCuePoints(source, layout, sizes);
  FrameCountField frameCount = sizes.fromDs64 ? FrameCountField::Bits32OrDs64 : FrameCountField::Bits32;
  ForEachRiffChunk(source, from, to, sizes, [&](const RiffChunk& chunk) {
    EditWaveChunk(source, chunk.id, chunk.payload, chunk.size, frameCount, cuePoints, cut, edits);
  });
}

// A 32-bit size of 0xFFFFFFFF stays where ds64 holds the value, and so does a size the result outgrows.
void LayOutRiffForm(const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad, SizesInDs64 inDs64,
                    ConversionPlan& plan) {
  plan.AddBytes({});  // the form header, once the result's size is known
  plan.AddEditedRange(layout.formHeaderSize, layout.dataHeader);
  AddJunkChunk(plan, pad);
  plan.AddBytes(
      ChunkHeader(DataTag, inDs64.data ? LargestSize32 : Saturated32(kept.length), ByteOrder::Little));
  AddFramesAndPadByte(plan, kept, kept.length);
  plan.AddEditedRange(layout.afterData, layout.fileSize);

  std::uint64_t resultSize = plan.ResultSize() + FormHeaderSize;
  std::vector<std::uint8_t> form =
      ChunkHeader(FourCC::At(layout.header.data()), inDs64.riff ? LargestSize32 : Saturated32(resultSize - 8),
                  ByteOrder::Little);
  form.insert(form.end(), WaveTag.begin(), WaveTag.end());
  plan.pieces.front() = PlannedBytes{std::move(form)};
}

PadShape RiffPadShape() { return {2, ChunkHeaderSize}; }

}  // namespace tarvel
