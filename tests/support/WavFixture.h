#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::testing {

using Bytes = std::vector<std::uint8_t>;

struct Frame {
  std::int16_t left;
  std::int16_t right;
};

// A canonical 44-byte header for 16-bit stereo PCM at 44100 Hz, with size fields for `dataLength` bytes.
Bytes CanonicalHeader(std::uint32_t dataLength);

void AppendFrames(Bytes& bytes, Frame frame, std::size_t count);
void AppendFrames(Bytes& bytes, const std::vector<Frame>& frames);

// A canonical file holding `frames`.
Bytes MakeWav(const std::vector<Frame>& frames);

// The bytes of a canonical header followed by `silentLead` frames of (0, 0), `loud` frames of loud
// sound (varying, never within 1000 of silence) and `silentTail` frames of (0, 0).
Bytes MakeTrimmableWav(std::size_t silentLead, std::size_t loud, std::size_t silentTail);

std::uint32_t FieldAt(const Bytes& bytes, std::size_t offset);
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count);

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace tarvel::testing
