#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "BigEndian.h"
#include "WavLayout.h"

namespace tarvel {

// The kept frames [first, end) of the source, and the sizes of the result, from which every field that
// follows the cut takes its new value.
struct CutPositions {
  std::uint64_t first = 0;
  std::uint64_t end = 0;
  std::uint64_t keptBytes = 0;
  std::uint64_t resultSize = 0;

  std::uint64_t Frames() const { return end - first; }

  // A sample position of the source as the result counts it: before the kept frames it becomes the first
  // kept frame, after them the end of the kept frames.
  std::uint64_t Map(std::uint64_t position) const { return std::clamp(position, first, end) - first; }

  // The length of the region [position, position + length) that lies within the kept frames.
  std::uint64_t KeptLength(std::uint64_t position, std::uint64_t length) const {
    std::uint64_t from = std::max(position, first);
    std::uint64_t to = std::min(position + length, end);
    return to > from ? to - from : 0;
  }
};

// Where the fields that follow the cut go: the copy of a run of the source, which writes each new value in
// place of the source's bytes. Fields come in the order they lie, none overlapping another.
class FieldEdits {
 public:
  virtual ~FieldEdits() = default;
  virtual void Replace(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) = 0;

  void ReplaceUint32(std::uint64_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreUint32(bytes, value);
    Replace(offset, bytes, sizeof bytes);
  }

  void ReplaceUint64(std::uint64_t offset, std::uint64_t value) {
    std::uint8_t bytes[8];
    StoreUint64(bytes, value);
    Replace(offset, bytes, sizeof bytes);
  }

  void ReplaceBigUint32(std::uint64_t offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    StoreBigUint32(bytes, value);
    Replace(offset, bytes, sizeof bytes);
  }
};

// A 32-bit field that holds a count the result may exceed: 0xFFFFFFFF where it does not fit.
inline std::uint32_t Saturated32(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, LargestSize32));
}

}  // namespace tarvel
