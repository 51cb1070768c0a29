#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvel {

// Where the scans read a source's frames from: the file itself, or, for a compressed stream, its frames
// decoded into samples laid out as a file of PCM would hold them.
class SampleSource {
 public:
  virtual ~SampleSource() = default;

  // Reads from `offset` until `count` bytes have arrived or the source ends; returns the number read.
  virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) = 0;

  // Raises a read error when fewer than `expected` bytes arrived.
  virtual void ExpectBytes(std::uint64_t got, std::uint64_t expected) const = 0;
};

}  // namespace tarvel
