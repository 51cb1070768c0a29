#include "FlacSeeds.h"

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace tarvel::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

FLAC__StreamEncoderWriteStatus Keep(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                    uint32_t, uint32_t, void* data) {
  auto* out = static_cast<Bytes*>(data);
  out->insert(out->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// `frames` frames: `before` silent, then a tone at a quarter of full scale, then silent from `after` on.
Bytes Encoded(unsigned bits, unsigned channels, unsigned blockSize, unsigned frames, unsigned before,
              unsigned after) {
  std::vector<FLAC__int32> samples;
  double scale = std::ldexp(1.0, static_cast<int>(bits) - 3);
  for (unsigned i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      double tone = i >= before && i < after ? scale * (1.5 + std::sin(0.3 * i + c)) : 0.0;
      samples.push_back(static_cast<FLAC__int32>(tone));
    }
  }
  Bytes stream;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_channels(encoder, channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, 8000);
  FLAC__stream_encoder_set_blocksize(encoder, blockSize);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  FLAC__stream_encoder_set_streamable_subset(encoder, false);
  FLAC__stream_encoder_init_stream(encoder, Keep, nullptr, nullptr, nullptr, &stream);
  FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames);
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return stream;
}

Bytes WithId3v2(Bytes stream) {
  Bytes tag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 6, 'T', 'X', 'X', 'X', 0, 0};
  stream.insert(stream.begin(), tag.begin(), tag.end());
  return stream;
}

Bytes WithId3v1(Bytes stream) {
  Bytes tag(128, ' ');
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  stream.insert(stream.end(), tag.begin(), tag.end());
  return stream;
}

Bytes OggFlacHead() {
  Bytes page{'O', 'g', 'g', 'S', 0, 2};
  page.resize(26, 0);
  page.push_back(1);   // one segment
  page.push_back(51);  // of the first packet's 51 bytes
  for (char c : std::string("\x7F" "FLAC\x01\x00\x00\x01" "fLaC", 13)) page.push_back(static_cast<std::uint8_t>(c));
  page.resize(27 + 1 + 51, 0);
  return page;
}

}  // namespace

std::vector<Seed> FlacSeeds() {
  Bytes stereo = Encoded(16, 2, 192, 1000, 100, 800);
  return {
      {"flac-s16-stereo", stereo},
      {"flac-u8-mono", Encoded(8, 1, 256, 1500, 333, 1200)},
      {"flac-s24-stereo-one-frame", Encoded(24, 2, 4096, 900, 50, 600)},
      {"flac-s12-six", Encoded(12, 6, 576, 700, 10, 690)},
      {"flac-silent", Encoded(16, 2, 192, 500, 500, 500)},
      {"flac-id3v2", WithId3v2(stereo)},
      {"flac-id3v1", WithId3v1(stereo)},
      {"ogg-flac", OggFlacHead()},
  };
}

}  // namespace tarvel::fuzz
