/*
 * Decodes a FLAC stream through libFLAC's callback decoder, then works out sample by sample how
 * many frames a cut removes at each end. DecodeWithLibFlac hands one Reading to every callback.
 * Read feeds bytes from the source, Metadata takes the format from STREAMINFO, Write appends
 * interleaved samples and Error marks failure. ReferenceFlacCut then marks the loud frames,
 * optionally derives the end margin from the level, and applies the bounds from the cut rules.
 */
#include "ReferenceFlac.h"

#include <FLAC/stream_decoder.h>

#include <cstring>

#include "ReferenceLevel.h"

namespace tarvel::fuzz {

namespace {

// The state that every callback shares through the client data pointer. `at` is the next byte of
// `stream` to hand out, and `failed` stays set once any decoder error or channel change occurs.
struct Reading {
  const Bytes* stream = nullptr;
  std::size_t at = 0;
  DecodedFlac decoded;
  bool failed = false;
};

FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                   void* data) {
  auto* reading = static_cast<Reading*>(data);
  std::size_t left = reading->stream->size() - reading->at;
  // Once every byte has been handed out, end of stream is reported with zero bytes.
  if (left == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  *bytes = std::min(*bytes, left);
  std::memcpy(buffer, reading->stream->data() + reading->at, *bytes);
  reading->at += *bytes;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                     const FLAC__int32* const channels[], void* data) {
  auto* reading = static_cast<Reading*>(data);
  DecodedFlac& decoded = reading->decoded;
  // A frame whose channel count differs from STREAMINFO's or from an earlier frame's fails the
  // whole decode, since the samples are stored interleaved under a single count.
  if (decoded.channels != 0 && decoded.channels != frame->header.channels) reading->failed = true;
  decoded.channels = frame->header.channels;
  decoded.bitsPerSample = frame->header.bits_per_sample;
  decoded.sampleRate = frame->header.sample_rate;
  for (std::uint32_t i = 0; i < frame->header.blocksize; ++i) {
    for (std::uint32_t c = 0; c < frame->header.channels; ++c) decoded.samples.push_back(channels[c][i]);
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void Metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
  auto* reading = static_cast<Reading*>(data);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  reading->decoded.channels = metadata->data.stream_info.channels;
  reading->decoded.bitsPerSample = metadata->data.stream_info.bits_per_sample;
  reading->decoded.sampleRate = metadata->data.stream_info.sample_rate;
}

void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<Reading*>(data)->failed = true;
}

}  // namespace

bool LooksLikeFlac(const Bytes& source) {
  return (source.size() >= 4 && std::memcmp(source.data(), "fLaC", 4) == 0) ||
         (source.size() >= 3 && std::memcmp(source.data(), "ID3", 3) == 0);
}

bool IsOggFlacStream(const Bytes& source) {
  if (source.size() < 27 || std::memcmp(source.data(), "OggS", 4) != 0) return false;
  // Byte 26 of an Ogg page header is its segment count, and the segment table follows it, so the
  // first packet starts at 27 plus that count.
  std::size_t packet = 27 + std::size_t{source[26]};
  return source.size() >= packet + 5 && std::memcmp(source.data() + packet,
                                                    "\x7F"
                                                    "FLAC",
                                                    5) == 0;
}

std::optional<DecodedFlac> DecodeWithLibFlac(const Bytes& stream, bool checkMd5) {
  Reading reading;
  reading.stream = &stream;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (decoder == nullptr) return std::nullopt;
  FLAC__stream_decoder_set_md5_checking(decoder, checkMd5);
  bool ok =
      FLAC__stream_decoder_init_stream(decoder, Read, nullptr, nullptr, nullptr, nullptr, Write, Metadata,
                                       Error, &reading) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
      FLAC__stream_decoder_process_until_end_of_stream(decoder);
  // finish() checks the MD5 of what was decoded against STREAMINFO's, where STREAMINFO has one.
  ok = FLAC__stream_decoder_finish(decoder) && ok;
  FLAC__stream_decoder_delete(decoder);
  // Zero channels means that neither STREAMINFO nor any frame arrived, so there is nothing to cut.
  if (!ok || reading.failed || reading.decoded.channels == 0) return std::nullopt;
  return std::move(reading.decoded);
}

FlacCut ReferenceFlacCut(const DecodedFlac& decoded, std::int32_t threshold, const CutSetting& setting) {
  const std::uint64_t frames = decoded.Frames();
  std::vector<bool> loud(frames, false);
  for (std::uint64_t i = 0; i < frames; ++i) {
    for (std::uint32_t c = 0; c < decoded.channels; ++c) {
      // The sample on the 16-bit scale times 65536, exact in 64 bits.
      std::int64_t scaled = std::int64_t{decoded.samples[i * decoded.channels + c]}
                            << (32 - decoded.bitsPerSample);
      // A threshold of 32768 or more makes every sample silent, and a negative one makes none
      // silent; otherwise silence means |scaled| <= T * 65536. Example: a 24-bit sample of 256
      // shifts by 8 to 65536, which is 1 on the 16-bit scale, so it is silent for any T >= 1.
      bool silent = threshold >= 32768 || (threshold >= 0 && scaled >= -std::int64_t{threshold} * 65536 &&
                                           scaled <= std::int64_t{threshold} * 65536);
      if (!silent) loud[i] = true;
    }
  }
  CutSetting followed = setting;
  if (setting.keepEndFollows) {
    Samples samples;
    samples.channels = decoded.channels;
    for (std::int32_t sample : decoded.samples)
      samples.values.push_back({std::int64_t{sample} << (32 - decoded.bitsPerSample), false});
    followed.keepEndMs = FollowingKeepEndMs(samples, decoded.sampleRate, LevelSetting{}, threshold);
  }
  const CutCounts counts = CountsAt(followed, decoded.sampleRate);
  const std::uint64_t start = SoundStart(loud, counts);
  FlacCut cut{frames, 0};
  if (start < frames) {
    // Example: a start of 100 with keepStart 30 cuts 70 leading frames; a keepStart above the
    // start cuts none.
    cut.leading = start - std::min(start, counts.keepStart);
    // The end is searched only from the start onward, so it falls after the first sound burst;
    // keepEnd frames past it are kept.
    std::vector<bool> fromStart(loud.begin() + static_cast<std::ptrdiff_t>(start), loud.end());
    std::uint64_t end = start + SoundEnd(fromStart, counts, false);
    cut.trailing = frames - std::min(frames, end + counts.keepEnd);
  }
  return cut;
}

}  // namespace tarvel::fuzz
