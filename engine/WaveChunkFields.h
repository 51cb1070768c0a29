#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "FieldEdits.h"
#include "FourCC.h"
#include "ReadAhead.h"

namespace tarvel {

// The cue points of a file by their id, so that a labelled region (`ltxt`) finds the position it starts
// at wherever the `cue ` chunk lies. At most MaxCuePoints are held, so that memory stays bounded; a region
// whose cue point is not among them keeps its length.
class CuePoints {
 public:
  static constexpr std::size_t MaxCuePoints = 65536;

  void Read(ReadAhead& source, std::uint64_t payload, std::uint64_t size);
  std::optional<std::uint32_t> PositionOf(std::uint32_t id) const;

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> points_;  // id and sample offset, sorted by id
};

// How a `fact` chunk holds its frame count: 32 bits (RIFF), 32 bits where 0xFFFFFFFF says that ds64
// holds it (RF64), or 64 bits (Wave64).
enum class FrameCountField { Bits32, Bits32OrDs64, Bits64 };

// The fields of a chunk of the WAV family that follow the cut: a `fact` frame count, a `bext` time
// reference, the positions of `cue ` points and `smpl` loops, and the lengths of `LIST`/`adtl` regions.
// `id` is the chunk's four-character code; other chunks have no such fields.
void EditWaveChunk(ReadAhead& source, FourCC id, std::uint64_t payload, std::uint64_t size,
                   FrameCountField frameCount, const CuePoints& cuePoints, const CutPositions& cut,
                   FieldEdits& edits);

}  // namespace tarvel
