#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "HeaderCheck.h"
#include "LittleEndian.h"

namespace tarvel {

namespace {

using namespace std::string_view_literals;

// A header field as the source must hold it; a field without an expected value is taken unchecked.
// 16-bit values are compared as their two little-endian bytes.
struct HeaderField {
  std::size_t size;
  std::string_view expected;
  std::string_view mismatch;
};

constexpr std::array<HeaderField, 12> HeaderFields{{
    {4, "RIFF"sv, "No \"RIFF\" identifier"sv},
    {4, {}, {}},  // RIFF size
    {4, "WAVE"sv, "No \"WAVE\" identifier"sv},
    {4, "fmt "sv, "No \"fmt \" identifier"sv},
    {4, {}, {}},  // format chunk size
    {2, "\x01\x00"sv, "No PCM format"sv},
    {2, "\x02\x00"sv, "Not stereo format"sv},
    {8, {}, {}},  // sample rate and byte rate
    {2, "\x04\x00"sv, "Number of bytes/sample incorrect"sv},
    {2, "\x10\x00"sv, "Number of bits/sample incorrect"sv},
    {4, "data"sv, "No \"data\" identifier"sv},
    {4, {}, {}},  // data size
}};

}  // namespace

// Every field is checked in file order, and the first that does not match names the rejection; a checked
// field that the file ends inside does not match. A source that ends inside an unchecked field (only the
// data size can be) is accepted: the size fix-up rewrites that field. Every byte from offset 44 to the end
// of the file counts as sample data.
std::variant<AudioLayout, Rejection> CheckCanonicalHeader(File& source) {
  AudioLayout layout;
  std::size_t available = source.ReadAt(0, layout.header.data(), layout.header.size());
  std::size_t at = 0;
  for (const HeaderField& field : HeaderFields) {
    if (!field.expected.empty() &&
        (available < at + field.size ||
         std::memcmp(layout.header.data() + at, field.expected.data(), field.size) != 0)) {
      return Rejection{std::string(field.mismatch)};
    }
    at += field.size;
  }
  layout.fileSize = source.Size();
  if (layout.fileSize > MaxFileSize) return Rejection{"File too large"};
  layout.sampleRate = LoadUint32(layout.header.data() + SampleRateOffset);
  layout.dataEnd = std::max<std::uint64_t>(layout.fileSize, HeaderSize);
  layout.afterData = layout.dataEnd;
  return layout;
}

}  // namespace tarvel
