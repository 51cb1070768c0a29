/*
 * Reads RIFF WAV files. ReadRiff checks the "RIFF" and "WAVE" tags, then WalkRiffChunks steps from
 * chunk to chunk, reads the first fmt chunk into the layout, and stops at the data chunk, where it
 * fixes the data's start, its whole-frame end and where the following chunks begin. ChunkSizes
 * gives each chunk's size, swapping the largest 32-bit size for a ds64 value only when fromDs64 is
 * set; plain RIFF passes an empty one. EditRiffChunks walks a run of chunks with ForEachRiffChunk
 * and hands each one to EditWaveChunk, together with cue points gathered from the whole file.
 */
#include "RiffReader.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "WaveChunkFields.h"
#include "WaveFormat.h"

namespace tarvel {

namespace {

// Exactly four bytes are compared, so the tag must have four characters; "cue " keeps its trailing
// space.
bool HasTag(const std::uint8_t* bytes, std::string_view tag) {
  return std::memcmp(bytes, tag.data(), 4) == 0;
}

// The cue points of the first `cue ` chunk, before the data or after it.
CuePoints FindCuePoints(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes) {
  CuePoints points;
  bool found = false;
  auto take = [&](const RiffChunk& chunk) {
    // Only the first cue chunk is read, so duplicate cue chunks never mix their points.
    if (found || !HasTag(chunk.id.data(), "cue ")) return;
    points.Read(source, chunk.payload, chunk.size);
    found = true;
  };
  // The run before the data is searched first, so a cue chunk there wins over one after the data.
  ForEachRiffChunk(source, layout.formHeaderSize, layout.dataHeader, sizes, take);
  ForEachRiffChunk(source, layout.afterData, layout.fileSize, sizes, take);
  return points;
}

}  // namespace

std::uint64_t ChunkSizes::SizeOf(const std::uint8_t* id, std::uint32_t size) const {
  // Plain RIFF, or any size other than the largest 32-bit one, passes through as it is.
  if (!fromDs64 || size != LargestSize32) return size;
  if (HasTag(id, "data")) return dataSize;
  // Takes the first table entry with this id; an id missing from the table keeps its 32-bit size.
  auto entry = std::find_if(table.begin(), table.end(),
                            [&](const auto& named) { return std::memcmp(named.first.data(), id, 4) == 0; });
  return entry == table.end() ? size : entry->second;
}

void ForEachRiffChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to, const ChunkSizes& sizes,
                      const std::function<void(const RiffChunk&)>& visit) {
  // The `at <= to` test guards the unsigned subtraction; the walk stops once less than a header
  // remains before `to`.
  for (std::uint64_t at = from; at <= to && to - at >= ChunkHeaderSize;) {
    std::uint8_t header[ChunkHeaderSize];
    source.ReadAt(at, header, sizeof header);
    RiffChunk chunk{{header[0], header[1], header[2], header[3]}, at + ChunkHeaderSize, 0};
    chunk.size = sizes.SizeOf(header, LoadUint32(header + 4));
    // A chunk that runs past `to` ends the walk unvisited: with to 100, payload 60 and size 50, 50
    // > 40 stops it.
    if (chunk.size > to - chunk.payload) return;
    visit(chunk);
    // An odd size is followed by one pad byte: a chunk at 12 of size 5 has its payload at 20 and
    // the next chunk at 26.
    at = chunk.payload + chunk.size + chunk.size % 2;
  }
}

// The RIFF size is not trusted: the chunks are walked from the form type on, up to the data chunk. The
// data chunk's own size is: where it claims more than the file holds, as a streaming writer's placeholder
// or a file cut short does, the data runs to the end of the file.
std::variant<AudioLayout, Rejection> WalkRiffChunks(ReadAhead& source, AudioLayout layout,
                                                    const ChunkSizes& sizes) {
  bool formatSeen = false;
  for (std::uint64_t at = RiffHeaderSize;;) {
    // If the file ends here, the reason depends on whether a fmt chunk has been read yet.
    std::string_view atEnd = formatSeen ? NoDataChunk : NoFormatChunk;
    std::uint8_t chunk[ChunkHeaderSize];
    if (at > layout.fileSize || layout.fileSize - at < ChunkHeaderSize) return Rejected(atEnd);
    source.ReadAt(at, chunk, sizeof chunk);
    std::uint64_t payload = at + ChunkHeaderSize;
    std::uint32_t size32 = LoadUint32(chunk + 4);
    std::uint64_t size = sizes.SizeOf(chunk, size32);
    if (HasTag(chunk, "data")) {
      if (!formatSeen) return Rejected(NoFormatChunk);
      // Without ds64, the file-size limit is checked only once a data chunk is reached.
      if (!sizes.fromDs64 && layout.fileSize > MaxFileSize) return Rejected(FileTooLarge);
      layout.dataHeader = at;
      layout.dataSizeInDs64 = sizes.fromDs64 && size32 == LargestSize32;
      layout.dataOffset = payload;
      // The length is clipped to the file, then rounded down to whole frames: with frameSize 4 and
      // 998 bytes left, dataEnd is payload + 996.
      std::uint64_t length = std::min(size, layout.fileSize - payload);
      layout.dataEnd = payload + length / layout.frameSize * layout.frameSize;
      layout.afterData = size <= layout.fileSize - payload
                             ? std::min(payload + size + size % 2, layout.fileSize)
                             : layout.fileSize;
      return layout;
    }
    // Unlike data, any other chunk that overruns the file rejects it.
    if (size > layout.fileSize - payload) return Rejected(atEnd);
    // Later fmt chunks are skipped like any other chunk.
    if (HasTag(chunk, "fmt ") && !formatSeen) {
      if (std::optional<std::string_view> mismatch = ReadWaveFormat(source, payload, size, layout)) {
        return Rejected(*mismatch);
      }
      formatSeen = true;
    }
    at = payload + size + size % 2;
  }
}

void EditRiffChunks(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes,
                    const CutPositions& cut, std::uint64_t from, std::uint64_t to, FieldEdits& edits) {
  // Cue points come from the whole file, so edits in either run see the same points.
  CuePoints cuePoints = FindCuePoints(source, layout, sizes);
  FrameCountField frameCount = sizes.fromDs64 ? FrameCountField::Bits32OrDs64 : FrameCountField::Bits32;
  ForEachRiffChunk(source, from, to, sizes, [&](const RiffChunk& chunk) {
    EditWaveChunk(source, chunk.id.data(), chunk.payload, chunk.size, frameCount, cuePoints, cut, edits);
  });
}

std::variant<AudioLayout, Rejection> ReadRiff(File& source) {
  AudioLayout layout = AnyFileLayout(Container::Riff, source.Size(), RiffHeaderSize);
  ReadAhead ahead(source);
  std::uint8_t riff[RiffHeaderSize]{};
  std::size_t got = ahead.ReadAt(0, riff, sizeof riff);
  // The header buffer starts zeroed, so a short read compares its tags against zeros; a file
  // holding "RIFF" but shorter than the header fails on the WAVE tag.
  if (got < 4 || !HasTag(riff, "RIFF")) return Rejected(NoRiffIdentifier);
  if (got < RiffHeaderSize || !HasTag(riff + 8, "WAVE")) return Rejected(NoWaveIdentifier);
  return WalkRiffChunks(ahead, layout, ChunkSizes{});
}

void EditRiffFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits) {
  EditRiffChunks(source, layout, ChunkSizes{}, cut, from, to, edits);
}

}  // namespace tarvel
