#pragma once

#include <cstdint>
#include <vector>

#include "FieldEdits.h"
#include "FlacStream.h"

namespace tarvel {

// A seek table rebuilt for the result: each point that names the first sample of a frame that the result
// keeps moves back by the cut, with the byte offset of that frame as written and its samples; every other
// point becomes a placeholder, after the kept ones, so that the table keeps its size. The result's frames
// are told in order, so one pass over them rebuilds it.
class FlacSeekTable {
 public:
  explicit FlacSeekTable(std::vector<std::uint8_t> source);

  // A frame of the result: the source sample its first sample was, where it lies after the first frame's
  // start, and its samples. `sourceSample` is that of a frame of the source that starts a frame of the
  // result, or nothing for an encoded frame that starts elsewhere.
  void Frame(std::uint64_t sourceSample, std::uint64_t resultSample, std::uint64_t resultOffset,
             std::uint32_t samples);

  std::vector<std::uint8_t> Rebuilt() const;

 private:
  struct Point {
    std::uint64_t sample;
    std::uint64_t offset;
    std::uint32_t samples;
  };
  std::vector<std::uint8_t> source_;
  std::size_t next_ = 0;  // the first source point not yet matched or passed
  std::vector<Point> kept_;
};

// A cue sheet with its offsets following the cut: a track's offset is mapped as every sample position is,
// an index's offset, which counts from its track, becomes map(track + index) - map(track). A CD-DA sheet
// whose offsets are then no longer multiples of 588 samples loses its CD-DA flag. A sheet that does not
// parse is kept as it is.
std::vector<std::uint8_t> CueSheetAfterCut(std::vector<std::uint8_t> sheet, const CutPositions& cut);

}  // namespace tarvel
