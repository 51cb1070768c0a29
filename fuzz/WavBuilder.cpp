/*
 * Builds WAV file images byte by byte for the fuzz tests. Text and little-endian fields are joined
 * into chunks, and chunks into a RIFF/WAVE container. The Declaring variants write any size field,
 * so that malformed headers can be made. The format helpers write the 16-byte fmt payload at a
 * fixed 48 kHz, or the 40-byte extensible form. Samples turns frames of Levels into interleaved
 * sample bytes.
 */
#include "WavBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarvel::fuzz {

namespace {

constexpr std::uint32_t SampleRate = 48000;
// The bytes after the extension size field: 2 of valid bits, 4 of channel mask and a 16-byte GUID,
// which makes 16 + 2 + 22 = 40.
constexpr std::uint16_t ExtensionSize = 22;

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// `kind` is the first byte; the other fifteen bytes are the same for both GUIDs built here.
Bytes Guid(std::uint8_t kind) {
  return {kind, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
}

// The raw integer of `level` at `bits`, before the offset of unsigned 8-bit samples.
std::int64_t IntegerSample(std::uint16_t bits, Level level) {
  // 2^(bits - 16) maps the 16-bit scale to `bits`: at 24 bits, 1000 becomes 256000; at 8 bits, the
  // value is divided by 256.
  double scale = std::ldexp(1.0, bits - 16);
  std::int64_t largest = (std::int64_t{1} << (bits - 1)) - 1;
  // Clamping before llround keeps huge or infinite values within its range. `step` is added after
  // rounding, so it counts raw units. At 24 bits, 32768 becomes 8388608 and clamps to 8388607.
  std::int64_t raw = std::llround(std::clamp(level.value * scale, -1e15, 1e15)) + level.step;
  return std::clamp(raw, -largest - 1, largest);
}

template <typename Float>
Float FloatSample(Level level) {
  // Full scale, 32768, becomes 1.0.
  auto sample = static_cast<Float>(level.value / 32768.0);
  Float toward =
      level.step > 0 ? std::numeric_limits<Float>::infinity() : -std::numeric_limits<Float>::infinity();
  // Each step moves one representable value away from zero when step > 0, and toward negative
  // infinity otherwise.
  for (int i = 0; i < std::abs(level.step); ++i) sample = std::nextafter(sample, toward);
  return sample;
}

template <typename Float>
Bytes FloatBytes(Level level) {
  Float sample = FloatSample<Float>(level);
  Bytes bytes(sizeof sample);
  std::memcpy(bytes.data(), &sample, sizeof sample);  // the machine is little-endian, as the file is
  return bytes;
}

Bytes SampleBytes(const SampleFormat& format, Level level) {
  // A float tag with any width other than 32 is written as a double.
  if (format.tag == FloatTag) return format.bits == 32 ? FloatBytes<float>(level) : FloatBytes<double>(level);
  std::int64_t raw = IntegerSample(format.bits, level);
  // Moves -128..127 to the unsigned 0..255 range.
  if (format.bits == 8) raw += 128;
  // Negative values keep their two's-complement low bytes: -1 at 16 bits gives FF FF.
  return Little(static_cast<std::uint64_t>(raw), format.bits / 8);
}

}  // namespace

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Little(std::uint64_t value, int width) {
  Bytes bytes;
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return bytes;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes bytes;
  for (const Bytes& part : parts) Append(bytes, part);
  return bytes;
}

Bytes Chunk(const std::string& id, const Bytes& payload) {
  Bytes bytes = ChunkDeclaring(id, static_cast<std::uint32_t>(payload.size()), payload);
  // The pad byte is written but not counted in the size field.
  if (payload.size() % 2 == 1) bytes.push_back(0);
  return bytes;
}

Bytes ChunkDeclaring(const std::string& id, std::uint32_t declared, const Bytes& payload) {
  return Join({Text(id), Little(declared, 4), payload});
}

Bytes Riff(const std::vector<Bytes>& chunks) {
  Bytes body = Join(chunks);
  // The extra 4 counts the "WAVE" tag, which the RIFF size includes.
  return RiffDeclaring(static_cast<std::uint32_t>(body.size() + 4), chunks);
}

Bytes RiffDeclaring(std::uint32_t declared, const std::vector<Bytes>& chunks) {
  return Join({Text("RIFF"), Little(declared, 4), Text("WAVE"), Join(chunks)});
}

Bytes FormatPayload(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, std::uint16_t blockAlign) {
  // Byte rate is SampleRate * blockAlign, computed in 32 bits.
  return Join({Little(tag, 2), Little(channels, 2), Little(SampleRate, 4), Little(SampleRate * blockAlign, 4),
               Little(blockAlign, 2), Little(bits, 2)});
}

Bytes FormatChunk(const SampleFormat& format, std::uint16_t channels) {
  auto blockAlign = static_cast<std::uint16_t>(channels * format.bits / 8);
  return Chunk("fmt ", FormatPayload(format.tag, channels, format.bits, blockAlign));
}

Bytes ExtensiblePayload(std::uint16_t channels, std::uint16_t containerBits, std::uint16_t validBits,
                        const Bytes& subFormat) {
  auto blockAlign = static_cast<std::uint16_t>(channels * containerBits / 8);
  // Sets the low `channels` bits, so 6 channels give 0x3F. At 32 or more the mask is 0, since
  // shifting a 32-bit 1 by 32 is not allowed.
  std::uint32_t channelMask = channels >= 32 ? 0 : (std::uint32_t{1} << channels) - 1;
  return Join({FormatPayload(ExtensibleTag, channels, containerBits, blockAlign), Little(ExtensionSize, 2),
               Little(validBits, 2), Little(channelMask, 4), subFormat});
}

Bytes PcmGuid() { return Guid(0x01); }
Bytes FloatGuid() { return Guid(0x03); }

Bytes Samples(const SampleFormat& format, const std::vector<Frame>& frames) {
  Bytes bytes;
  for (const Frame& frame : frames) {
    // Each frame's levels are written in order, one per channel, giving interleaved samples.
    for (Level level : frame) Append(bytes, SampleBytes(format, level));
  }
  return bytes;
}

}  // namespace tarvel::fuzz
