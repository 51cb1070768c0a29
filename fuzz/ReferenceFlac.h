#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ReferenceCut.h"
#include "ReferenceResult.h"

namespace tarvel::fuzz {

// Whether a source is one the any-file rules read as FLAC: "fLaC" or an ID3v2 tag in front; or an Ogg
// stream whose first packet is FLAC's.
bool LooksLikeFlac(const Bytes& source);
bool IsOggFlacStream(const Bytes& source);

// A FLAC stream decoded by libFLAC's own stream decoder, from the file's first byte: every sample,
// interleaved, and the stream's channels, width and rate. Nothing where the decoder reports any error, or,
// with `checkMd5`, the MD5 differs from STREAMINFO's.
struct DecodedFlac {
  std::vector<std::int32_t> samples;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t sampleRate = 0;
  std::uint64_t Frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};
std::optional<DecodedFlac> DecodeWithLibFlac(const Bytes& stream, bool checkMd5);

// Where the cut of a decoded stream falls, tested sample by sample on the 16-bit scale (a B-bit sample
// counts 2^(16 - B) times its value): the frames cut at each end.
struct FlacCut {
  std::uint64_t leading = 0;
  std::uint64_t trailing = 0;
};
FlacCut ReferenceFlacCut(const DecodedFlac& decoded, std::int32_t threshold, const CutSetting& setting);

}  // namespace tarvel::fuzz
