#include "Rf64Container.h"

#include <algorithm>
#include <optional>

#include "IffChunks.h"
#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "RiffContainer.h"
#include "WaveTags.h"

namespace tarvel {

namespace {

constexpr FourCC Rf64Tag{"RF64"};
constexpr FourCC Bw64Tag{"BW64"};
constexpr FourCC Ds64Tag{"ds64"};

// The ds64 chunk, the first after the form type: the RIFF size, the data size and the sample count as
// 64-bit values, then the length of a table of 12-byte entries, each a chunk id and its 64-bit size.
constexpr std::uint64_t Ds64At = FormHeaderSize;
constexpr std::uint64_t Ds64Payload = Ds64At + ChunkHeaderSize;
constexpr std::uint64_t Ds64MinimumSize = 28;
constexpr std::uint64_t RiffSizeAt = Ds64Payload;
constexpr std::uint64_t DataSizeAt = Ds64Payload + 8;
constexpr std::uint64_t SampleCountAt = Ds64Payload + 16;
constexpr std::uint64_t TableLengthAt = Ds64Payload + 24;
constexpr std::uint64_t TableEntrySize = 12;

// Entries of the table held at most: enough for every file a tool writes, bounded for a crafted one.
constexpr std::uint64_t MaxTableEntries = 1024;

std::optional<ChunkSizes> ReadDs64(ReadAhead& source, std::uint64_t fileSize) {
  std::uint8_t header[ChunkHeaderSize + Ds64MinimumSize]{};
  if (source.ReadAt(Ds64At, header, sizeof header) < sizeof header || !HasTag(header, Ds64Tag)) {
    return std::nullopt;
  }
  std::uint64_t size = LoadUint32(header + 4);
  if (size < Ds64MinimumSize || size > fileSize - Ds64Payload) return std::nullopt;
  ChunkSizes sizes;
  sizes.fromDs64 = true;
  sizes.dataSize = LoadUint64(header + (DataSizeAt - Ds64At));
  std::uint64_t entries = std::min<std::uint64_t>(LoadUint32(header + (TableLengthAt - Ds64At)),
                                                  (size - Ds64MinimumSize) / TableEntrySize);
  entries = std::min(entries, MaxTableEntries);
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::uint8_t entry[TableEntrySize];
    source.ReadAt(TableLengthAt + 4 + i * TableEntrySize, entry, sizeof entry);
    sizes.table.emplace_back(FourCC::At(entry), LoadUint64(entry + 4));
  }
  std::stable_sort(sizes.table.begin(), sizes.table.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return sizes;
}

bool InRun(std::uint64_t offset, std::uint64_t size, std::uint64_t from, std::uint64_t to) {
  return offset >= from && offset + size <= to;
}

// Whether a 32-bit size field of the source holds 0xFFFFFFFF, the sign that ds64 holds the size.
bool SizeInDs64(File& source, std::uint64_t sizeAt) {
  std::uint8_t size[4]{};
  source.ReadAt(sizeAt, size, sizeof size);
  return LoadUint32(size) == LargestSize32;
}

class Rf64Wave final : public AnyFileContainer {
 public:
  bool Claims(const LeadBytes& first) const override {
    return HasTag(first.data(), Rf64Tag) || HasTag(first.data(), Bw64Tag);
  }

  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    AudioLayout layout = AnyFileLayout(*this, source.Size(), FormHeaderSize);
    ReadAhead ahead(source);
    std::uint8_t* riff = layout.header.data();
    if (ahead.ReadAt(0, riff, FormHeaderSize) < FormHeaderSize || !HasTag(riff + 8, WaveTag)) {
      return Rejected(NoWaveIdentifier);
    }
    std::optional<ChunkSizes> sizes = ReadDs64(ahead, layout.fileSize);
    if (!sizes) return Rejected(NoDs64Chunk);
    return WalkRiffChunks(ahead, layout, *sizes);
  }

  std::optional<PadShape> Pad() const override { return RiffPadShape(); }

  // The form tag, RF64 or BW64, is the source's, and so is each 32-bit size of 0xFFFFFFFF.
  void LayOut(File& source, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad,
              ConversionPlan& plan) const override {
    SizesInDs64 inDs64{LoadUint32(layout.header.data() + 4) == LargestSize32,
                       SizeInDs64(source, layout.dataHeader + 4)};
    LayOutRiffForm(layout, kept, pad, inDs64, plan);
  }

  // The ds64 values are rewritten for the result; the 32-bit sizes that refer to them stay as they are.
  void EditFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                  std::uint64_t to, FieldEdits& edits) const override {
    if (InRun(RiffSizeAt, 24, from, to)) {
      edits.ReplaceUint64(RiffSizeAt, cut.resultSize - 8);
      edits.ReplaceUint64(DataSizeAt, cut.keptBytes);
      edits.ReplaceUint64(SampleCountAt, cut.Frames());
    }
    EditRiffChunks(source, layout, *ReadDs64(source, layout.fileSize), cut, from, to, edits);
  }
};

}  // namespace

const AnyFileContainer& Rf64Container() {
  static const Rf64Wave unit;
  return unit;
}

}  // namespace tarvel
