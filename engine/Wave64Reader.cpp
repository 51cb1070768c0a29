/*
 * Checks a Wave64 file's header, walks its GUID-named chunks to find the format and the frames,
 * and lists the edits that a cut needs in the chunks' fields. ChunkAt reads one chunk header, and
 * ForEachChunk steps from chunk to chunk on 8-byte boundaries until one no longer fits before its
 * limit. ReadWave64 fills an AudioLayout as it walks and stops at the data chunk. EditWave64Fields
 * gathers the cue points on both sides of the data first, so that region lengths can be mapped
 * wherever the `cue ` chunk lies.
 */
#include "Wave64Reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>

#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "WaveChunkFields.h"
#include "WaveFormat.h"

namespace tarvel {

namespace {

constexpr std::uint64_t GuidSize = 16;
constexpr std::uint64_t Wave64HeaderSize = 40;  // the riff GUID, its size, the wave GUID
constexpr std::uint64_t Wave64ChunkHeaderSize = 24;
constexpr std::uint64_t Alignment = 8;

// Every GUID of Wave64 but riff and list is a four-character code in front of this tail.
constexpr std::array<std::uint8_t, 12> CodeGuidTail{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1,
                                                    0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

struct Wave64Chunk {
  std::array<std::uint8_t, GuidSize> guid;
  std::uint64_t payload;
  std::uint64_t size;  // of the payload
};

bool IsCode(const std::uint8_t* guid, std::string_view code) {
  return std::memcmp(guid, code.data(), 4) == 0 && std::memcmp(guid + 4, CodeGuidTail.data(), 12) == 0;
}

// Rounds up to the next multiple of 8: 41 becomes 48, and 48 stays 48.
std::uint64_t Aligned(std::uint64_t offset) { return (offset + Alignment - 1) / Alignment * Alignment; }

std::optional<Wave64Chunk> ChunkAt(ReadAhead& source, std::uint64_t at, std::uint64_t to) {
  // The test `at > to` comes first, so the subtraction cannot wrap.
  if (at > to || to - at < Wave64ChunkHeaderSize) return std::nullopt;
  std::uint8_t header[Wave64ChunkHeaderSize];
  source.ReadAt(at, header, sizeof header);
  Wave64Chunk chunk;
  std::copy_n(header, GuidSize, chunk.guid.begin());
  chunk.payload = at + Wave64ChunkHeaderSize;
  std::uint64_t size = LoadUint64(header + GuidSize);
  // For example, a chunk at 40 in a 100-byte file with size 10 gets payload 64 and size 100, more
  // than the 36 bytes left, so walkers stop or reject there; a data chunk with such a size runs to
  // the end of the file.
  chunk.size = size < Wave64ChunkHeaderSize ? to : size - Wave64ChunkHeaderSize;  // a size too small to be
  return chunk;                                                                   // one never fits
}

void ForEachChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to,
                  const std::function<void(const Wave64Chunk&)>& visit) {
  for (std::uint64_t at = from;;) {
    std::optional<Wave64Chunk> chunk = ChunkAt(source, at, to);
    // A chunk whose payload runs past `to` ends the walk without being visited.
    if (!chunk || chunk->size > to - chunk->payload) return;
    visit(*chunk);
    at = Aligned(chunk->payload + chunk->size);
  }
}

CuePoints FindCuePoints(ReadAhead& source, const AudioLayout& layout) {
  CuePoints points;
  bool found = false;
  auto take = [&](const Wave64Chunk& chunk) {
    // Only the first `cue ` chunk is read, whichever of the two walks reaches it first.
    if (found || !IsCode(chunk.guid.data(), "cue ")) return;
    points.Read(source, chunk.payload, chunk.size);
    found = true;
  };
  ForEachChunk(source, layout.formHeaderSize, layout.dataHeader, take);
  ForEachChunk(source, layout.afterData, layout.fileSize, take);
  return points;
}

}  // namespace

std::variant<AudioLayout, Rejection> ReadWave64(File& source) {
  AudioLayout layout = AnyFileLayout(Container::Wave64, source.Size(), Wave64HeaderSize);
  ReadAhead ahead(source);
  std::uint8_t header[Wave64HeaderSize]{};
  std::size_t got = ahead.ReadAt(0, header, sizeof header);
  // The header starts zeroed, so a short file fails these comparisons rather than matching stale
  // bytes.
  if (got < GuidSize || std::memcmp(header, Wave64RiffGuid.data(), GuidSize) != 0) {
    return Rejected(NoRiffIdentifier);
  }
  // The wave GUID lies at 24, after the 16-byte riff GUID and its 8-byte size, which is not
  // checked.
  if (got < Wave64HeaderSize || !IsCode(header + 24, "wave")) return Rejected(NoWaveIdentifier);

  bool formatSeen = false;
  for (std::uint64_t at = Wave64HeaderSize;;) {
    std::string_view atEnd = formatSeen ? NoDataChunk : NoFormatChunk;
    std::optional<Wave64Chunk> chunk = ChunkAt(ahead, at, layout.fileSize);
    if (!chunk) return Rejected(atEnd);
    if (IsCode(chunk->guid.data(), "data")) {
      if (!formatSeen) return Rejected(NoFormatChunk);
      layout.dataHeader = at;
      layout.dataOffset = chunk->payload;
      // A data chunk may claim more than the file holds, so its length is clipped to the file and
      // then cut to whole frames: 1003 bytes with a frame size of 4 end at 1000. The frame size is
      // set here because a data chunk before the format chunk was already rejected.
      std::uint64_t length = std::min(chunk->size, layout.fileSize - chunk->payload);
      layout.dataEnd = chunk->payload + length / layout.frameSize * layout.frameSize;
      // afterData is where the chunks after the data resume: the aligned end of a data chunk that
      // fits, held to the file size, or the file size when it does not fit.
      layout.afterData = chunk->size <= layout.fileSize - chunk->payload
                             ? std::min(Aligned(chunk->payload + chunk->size), layout.fileSize)
                             : layout.fileSize;
      return layout;
    }
    if (chunk->size > layout.fileSize - chunk->payload) return Rejected(atEnd);
    if (IsCode(chunk->guid.data(), "fmt ") && !formatSeen) {
      if (std::optional<std::string_view> mismatch =
              ReadWaveFormat(ahead, chunk->payload, chunk->size, layout)) {
        return Rejected(*mismatch);
      }
      formatSeen = true;
    }
    at = Aligned(chunk->payload + chunk->size);
  }
}

void EditWave64Fields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut,
                      std::uint64_t from, std::uint64_t to, FieldEdits& edits) {
  CuePoints cuePoints = FindCuePoints(source, layout);
  ForEachChunk(source, from, to, [&](const Wave64Chunk& chunk) {
    // Only GUIDs built from a four-character code are passed on, with their first four bytes as
    // the code.
    if (std::memcmp(chunk.guid.data() + 4, CodeGuidTail.data(), CodeGuidTail.size()) != 0) return;
    EditWaveChunk(source, chunk.guid.data(), chunk.payload, chunk.size, FrameCountField::Bits64, cuePoints,
                  cut, edits);
  });
}

}  // namespace tarvel
