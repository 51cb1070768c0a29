/*
 * Builds a canonical 44-byte-header stereo 16-bit PCM WAV from a stretch description: the first
 * byte picks the rate, and each later byte pair gives a stretch's frame count and level. The data
 * is generated first so that the RIFF and data size fields can be written from its length.
 */
#include "StructuredSource.h"

#include <cmath>

#include "FuzzSetting.h"

namespace tarvel::fuzz {

namespace {

void Append(std::vector<std::uint8_t>& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendText(std::vector<std::uint8_t>& bytes, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) bytes.push_back(static_cast<std::uint8_t>(*c));
}

// The amplitude of a level in dBFS, on the scale where 32767 is full scale; 0 for silence.
std::int16_t AmplitudeOf(std::uint8_t level) {
  if (level == 0xFF) return 0;
  // Converts dB to a linear gain on the 32767 scale; for example, -20 dB gives 32767 × 0.1 =
  // 3276.7, which rounds to 3277.
  return static_cast<std::int16_t>(std::lround(32767.0 * std::pow(10.0, StretchDbOf(level) / 20.0)));
}

}  // namespace

std::vector<std::uint8_t> StructuredSource(const std::uint8_t* description, std::size_t size) {
  const std::uint32_t rate = size > 0 ? StructuredRateOf(description[0]) : StructuredRates[0];
  std::vector<std::uint8_t> data;
  // A trailing odd byte is never read, since a stretch needs both of its bytes.
  for (std::size_t at = 1, stretches = 0; at + 1 < size && stretches < MaxStretches; at += 2, ++stretches) {
    const std::int16_t amplitude = AmplitudeOf(description[at + 1]);
    const std::uint32_t frames = StretchFramesOf(description[at]);
    for (std::uint32_t i = 0; i < frames; ++i) {
      // Alternating signs keep each stretch's mean at zero while every sample's magnitude equals
      // the amplitude.
      auto value = static_cast<std::uint16_t>(i % 2 == 0 ? amplitude : -amplitude);
      Append(data, value, 2);
      Append(data, value, 2);
    }
  }
  std::vector<std::uint8_t> bytes;
  AppendText(bytes, "RIFF");
  Append(bytes, static_cast<std::uint32_t>(36 + data.size()), 4);
  AppendText(bytes, "WAVEfmt ");
  Append(bytes, 16, 4);
  Append(bytes, 1, 2);  // PCM
  Append(bytes, 2, 2);  // stereo
  Append(bytes, rate, 4);
  Append(bytes, rate * 4, 4);
  Append(bytes, 4, 2);
  Append(bytes, 16, 2);
  AppendText(bytes, "data");
  Append(bytes, static_cast<std::uint32_t>(data.size()), 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

}  // namespace tarvel::fuzz
