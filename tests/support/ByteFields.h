#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "WavFixture.h"

namespace tarvel::testing {

// The pieces that test files of every container are built from: fields of either byte order, tags and
// runs of bytes, appended one after another. Byte by byte, since GCC 12 warns falsely of an overflow when
// a range is inserted into a vector that grows.

inline void Little(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Big(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void Text(Bytes& bytes, const std::string& text) {
  for (char letter : text) bytes.push_back(static_cast<std::uint8_t>(letter));
}

inline void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

}  // namespace tarvel::testing
