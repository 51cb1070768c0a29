#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

#include "AudioLayout.h"
#include "FieldEdits.h"
#include "ReadAhead.h"

namespace tarvel {

// A chunk of RIFF or RF64: its four-character id, where its payload starts, and its size.
struct RiffChunk {
  std::array<std::uint8_t, 4> id;
  std::uint64_t payload;
  std::uint64_t size;
};

// The 64-bit sizes that an RF64 file's ds64 chunk gives the chunks whose 32-bit size is 0xFFFFFFFF: the
// data size for `data`, a table entry for any other. Without a ds64 chunk (RIFF) every size is its own.
struct ChunkSizes {
  std::uint64_t dataSize = 0;
  std::vector<std::pair<std::array<std::uint8_t, 4>, std::uint64_t>> table;
  bool fromDs64 = false;

  std::uint64_t SizeOf(const std::uint8_t* id, std::uint32_t size) const;
};

// The chunks of [from, to) in file order, as far as each one fits in the file.
void ForEachRiffChunk(ReadAhead& source, std::uint64_t from, std::uint64_t to, const ChunkSizes& sizes,
                      const std::function<void(const RiffChunk&)>& visit);

// Walks the chunks of RIFF and RF64 from the form type on, up to the data chunk, into `layout`.
std::variant<AudioLayout, Rejection> WalkRiffChunks(ReadAhead& source, AudioLayout layout,
                                                    const ChunkSizes& sizes);

// Writes the fields that follow the cut in the chunks of [from, to), the run before or after the data.
void EditRiffChunks(ReadAhead& source, const AudioLayout& layout, const ChunkSizes& sizes,
                    const CutPositions& cut, std::uint64_t from, std::uint64_t to, FieldEdits& edits);

// The RIFF WAV reader: "RIFF", a size that is not trusted, "WAVE", then the chunks.
std::variant<AudioLayout, Rejection> ReadRiff(File& source);
void EditRiffFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits);

}  // namespace tarvel
