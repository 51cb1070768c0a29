#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::fuzz {

using Bytes = std::vector<std::uint8_t>;

Bytes Text(const std::string& text);
Bytes Little(std::uint64_t value, int width);
Bytes Join(const std::vector<Bytes>& parts);

// A chunk whose size field is its payload's size, with the pad byte after an odd size.
Bytes Chunk(const std::string& id, const Bytes& payload);
// A chunk whose size field says `declared`, whatever follows; no pad byte.
Bytes ChunkDeclaring(const std::string& id, std::uint32_t declared, const Bytes& payload);
// "RIFF", the size of what follows, "WAVE", then the chunks; or with a RIFF size of `declared`.
Bytes Riff(const std::vector<Bytes>& chunks);
Bytes RiffDeclaring(std::uint32_t declared, const std::vector<Bytes>& chunks);

constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t FloatTag = 3;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;

struct SampleFormat {
  std::string name;
  std::uint16_t tag;  // PcmTag or FloatTag
  std::uint16_t bits;
};

// 16 bytes of fmt payload: the fields as given, at 48 kHz.
Bytes FormatPayload(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint16_t blockAlign);
// The fmt chunk of `channels` channels of `format`, block align as it should be.
Bytes FormatChunk(const SampleFormat& format, std::uint16_t channels);
// 40 bytes of extensible fmt payload with `subFormat` (16 bytes) as its sub-format GUID.
Bytes ExtensiblePayload(std::uint16_t channels, std::uint16_t containerBits, std::uint16_t validBits,
                        const Bytes& subFormat);
Bytes PcmGuid();
Bytes FloatGuid();

// A sample on the 16-bit scale (32768 is full scale), `step` raw units beyond it for integers and
// `step` representable values beyond it for floats. Integers clamp to their range; NaN and infinity are
// for floats only.
struct Level {
  double value;
  int step = 0;
};
using Frame = std::vector<Level>;

Bytes Samples(const SampleFormat& format, const std::vector<Frame>& frames);

}  // namespace tarvel::fuzz
