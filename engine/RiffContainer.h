#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "Container.h"
#include "FourCC.h"

namespace tarvel {

// RIFF WAV under the any-file rules: "RIFF", a size that is not trusted, "WAVE", then the chunks.
const AnyFileContainer& RiffContainer();

// What RF64, whose chunks are those of RIFF, takes from this unit.

// The 64-bit sizes that an RF64 file's ds64 chunk gives the chunks whose 32-bit size is 0xFFFFFFFF: the
// data size for `data`, a table entry for any other. Without a ds64 chunk (RIFF) every size is its own.
struct ChunkSizes {
  std::uint64_t dataSize = 0;
  // Sorted by id, the first entry of an id in the file first, so that a million chunks find theirs fast.
  std::vector<std::pair<FourCC, std::uint64_t>> table;
  bool fromDs64 = false;

  std::uint64_t SizeOf(FourCC id, std::uint32_t size) const;
};

// Walks the chunks of RIFF and RF64 from the form type on, up to the data chunk, into `layout`.
std::variant<AudioLayout, Rejection> WalkRiffChunks(ReadAhead& source, AudioLayout layout,
                                                    const ChunkSizes& sizes);

// Writes the fields that follow the cut in the chunks of [from, to), the run before or after the data.
void EditRiffChunks(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes,
                    const CutPositions& cut, std::uint64_t from, std::uint64_t to, FieldEdits& edits);

// The 32-bit sizes of an RF64 result that stay 0xFFFFFFFF where the source's did, since ds64 holds them.
struct SizesInDs64 {
  bool riff = false;
  bool data = false;
};

// The result of RIFF or RF64: the form header with the source's tag, every chunk in front of the data as
// it was but for the fields that follow the cut, a `JUNK` chunk of `pad` bytes, the data chunk with the
// kept frames, and all that followed the data chunk.
void LayOutRiffForm(const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad, SizesInDs64 inDs64,
                    ConversionPlan& plan);

// RIFF's and RF64's pad: a `JUNK` chunk, of an even length that holds at least its header.
PadShape RiffPadShape();

}  // namespace tarvel
