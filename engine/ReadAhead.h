#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "File.h"

namespace tarvel {

// Small reads of a file, the headers and fields of its chunks, served from a window of it read ahead at
// once, so that a walk over a million small chunks makes a few hundred reads, not a million.
class ReadAhead {
 public:
  explicit ReadAhead(File& file);

  File& Source() { return file_; }

  // Reads up to `count` bytes from `offset`; returns how many the file holds there.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count);

 private:
  File& file_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowLength_ = 0;
};

}  // namespace tarvel
