#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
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

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes bytes;
  for (const Bytes& part : parts) Append(bytes, part);
  return bytes;
}

// A Wave64 GUID: the text of a four-letter tag, then the 12 bytes that every chunk's GUID shares, or the
// form's own for "riff".
inline Bytes Wave64Guid(const std::string& tag) {
  Bytes guid;
  Text(guid, tag);
  Append(guid, tag == "riff" ? Bytes{0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}
                             : Bytes{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
  return guid;
}

}  // namespace tarvel::testing
