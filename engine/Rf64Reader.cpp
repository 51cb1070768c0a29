#include "Rf64Reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "RiffReader.h"

namespace tarvel {

namespace {

// The ds64 chunk, the first after the form type: the RIFF size, the data size and the sample count as
// 64-bit values, then the length of a table of 12-byte entries, each a chunk id and its 64-bit size.
constexpr std::uint64_t Ds64At = RiffHeaderSize;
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
  if (source.ReadAt(Ds64At, header, sizeof header) < sizeof header || std::memcmp(header, "ds64", 4) != 0) {
    return std::nullopt;
  }
  std::uint64_t size = LoadUint32(header + 4);
  if (size < Ds64MinimumSize || size > fileSize - Ds64Payload) return std::nullopt;
  ChunkSizes sizes;
  sizes.fromDs64 = true;
  sizes.dataSize = LoadUint64(header + ChunkHeaderSize + 8);
  std::uint64_t entries = std::min<std::uint64_t>(LoadUint32(header + ChunkHeaderSize + 24),
                                                  (size - Ds64MinimumSize) / TableEntrySize);
  entries = std::min(entries, MaxTableEntries);
  for (std::uint64_t i = 0; i < entries; ++i) {
    std::uint8_t entry[TableEntrySize];
    source.ReadAt(TableLengthAt + 4 + i * TableEntrySize, entry, sizeof entry);
    sizes.table.push_back({{entry[0], entry[1], entry[2], entry[3]}, LoadUint64(entry + 4)});
  }
  return sizes;
}

bool InRun(std::uint64_t offset, std::uint64_t size, std::uint64_t from, std::uint64_t to) {
  return offset >= from && offset + size <= to;
}

}  // namespace

std::variant<AudioLayout, Rejection> ReadRf64(File& source) {
  AudioLayout layout = AnyFileLayout(Container::Rf64, source.Size(), RiffHeaderSize);
  ReadAhead ahead(source);
  std::uint8_t* riff = layout.header.data();
  if (ahead.ReadAt(0, riff, RiffHeaderSize) < RiffHeaderSize || std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return Rejected(NoWaveIdentifier);
  }
  std::optional<ChunkSizes> sizes = ReadDs64(ahead, layout.fileSize);
  if (!sizes) return Rejected(NoDs64Chunk);
  layout.riffSizeInDs64 = LoadUint32(riff + 4) == LargestSize32;
  return WalkRiffChunks(ahead, layout, *sizes);
}

// The ds64 values are rewritten for the result; the 32-bit sizes that refer to them stay as they are.
void EditRf64Fields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits) {
  if (InRun(RiffSizeAt, 24, from, to)) {
    edits.ReplaceUint64(RiffSizeAt, cut.resultSize - 8);
    edits.ReplaceUint64(DataSizeAt, cut.keptBytes);
    edits.ReplaceUint64(SampleCountAt, cut.Frames());
  }
  EditRiffChunks(source, layout, *ReadDs64(source, layout.fileSize), cut, from, to, edits);
}

}  // namespace tarvel
