/*
 * Builds the FLAC seeds. Encoded runs libFLAC's stream encoder over a generated tone and collects
 * its output through the Keep callback, with EveryBlock supplying one metadata block of each kind
 * when asked. The other helpers rework an encoded stream's bytes: FramesOffset finds where the
 * frames begin, AsVariableBlockSize renumbers those frames by sample with CodedNumber and
 * FrameCrc, and the ID3 helpers add a tag in front or behind. OggFlacHead builds its Ogg page byte
 * by byte instead of through the encoder. FlacSeeds names each result, encoding the plain stereo
 * stream once for three of the derived seeds.
 */
#include "FlacSeeds.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarvel::fuzz {

namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoder's write callback: `data` is the client pointer given to init_stream, here the output
// vector, so each run of encoded bytes is appended in the order the encoder emits it, and none is
// refused.
FLAC__StreamEncoderWriteStatus Keep(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                    uint32_t, uint32_t, void* data) {
  auto* out = static_cast<Bytes*>(data);
  out->insert(out->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The metadata blocks that a stream may carry besides STREAMINFO, one of each kind, made by libFLAC.
class EveryBlock {
 public:
  // The comment entry is appended without a copy, so the comment block takes it over; the picture
  // and application data are copied, so the local arrays may go out of scope. The seek table gets
  // three points spaced over 1000 samples and one placeholder; the cue sheet gets track 1 with one
  // index, then track 170 at offset 1000.
  EveryBlock() {
    FLAC__StreamMetadata* comment = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, "ARTIST", "Someone");
    FLAC__metadata_object_vorbiscomment_append_comment(comment, entry, false);
    blocks_.push_back(comment);
    FLAC__StreamMetadata* seek = FLAC__metadata_object_new(FLAC__METADATA_TYPE_SEEKTABLE);
    FLAC__metadata_object_seektable_template_append_spaced_points(seek, 3, 1000);
    FLAC__metadata_object_seektable_template_append_placeholders(seek, 1);
    blocks_.push_back(seek);
    FLAC__StreamMetadata* cue = FLAC__metadata_object_new(FLAC__METADATA_TYPE_CUESHEET);
    FLAC__metadata_object_cuesheet_insert_blank_track(cue, 0);
    cue->data.cue_sheet.tracks[0].number = 1;
    FLAC__metadata_object_cuesheet_track_insert_blank_index(cue, 0, 0);
    cue->data.cue_sheet.tracks[0].indices[0].number = 1;
    FLAC__metadata_object_cuesheet_insert_blank_track(cue, 1);
    cue->data.cue_sheet.tracks[1].number = 170;
    cue->data.cue_sheet.tracks[1].offset = 1000;
    blocks_.push_back(cue);
    FLAC__StreamMetadata* picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
    FLAC__metadata_object_picture_set_mime_type(picture, const_cast<char*>("image/png"), true);
    FLAC__byte data[3] = {1, 2, 3};
    FLAC__metadata_object_picture_set_data(picture, data, sizeof data, true);
    blocks_.push_back(picture);
    FLAC__StreamMetadata* application = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    std::memcpy(application->data.application.id, "test", 4);
    FLAC__byte appData[5] = {9, 8, 7, 6, 5};
    FLAC__metadata_object_application_set_data(application, appData, sizeof appData, true);
    blocks_.push_back(application);
    FLAC__StreamMetadata* padding = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PADDING);
    padding->length = 8;
    blocks_.push_back(padding);
  }
  // The encoder was handed these pointers, so it must be finished before an EveryBlock goes out of
  // scope; Encoded keeps that order.
  ~EveryBlock() {
    for (FLAC__StreamMetadata* block : blocks_) FLAC__metadata_object_delete(block);
  }
  // A copy would delete the same blocks a second time.
  EveryBlock(const EveryBlock&) = delete;
  EveryBlock& operator=(const EveryBlock&) = delete;

  // Returns the vector itself, because set_metadata takes a non-const array of block pointers.
  std::vector<FLAC__StreamMetadata*>& Blocks() { return blocks_; }

 private:
  std::vector<FLAC__StreamMetadata*> blocks_;
};

// `frames` frames: `before` silent, then a tone at a quarter of full scale, then silent from `after` on;
// with `metadata`, one block of every kind after STREAMINFO.
Bytes Encoded(unsigned bits, unsigned channels, unsigned blockSize, unsigned frames, unsigned before,
              unsigned after, bool metadata = false) {
  std::vector<FLAC__int32> samples;
  // scale is 2^(bits - 3), a quarter of the signed full scale 2^(bits - 1); the tone spans scale *
  // 0.5 to scale * 2.5 and is always positive: 4096 to 20480 for 16 bits, 1 to 5 for 4 bits, whose
  // largest value is 7.
  double scale = std::ldexp(1.0, static_cast<int>(bits) - 3);
  for (unsigned i = 0; i < frames; ++i) {
    for (unsigned c = 0; c < channels; ++c) {
      // Samples are interleaved frame by frame, and each channel's phase is offset by its index;
      // frames before `before` and from `after` on are exact zeros.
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
  // With the streamable subset off, the encoder takes the widths and block sizes given here even
  // where the subset would not allow them.
  FLAC__stream_encoder_set_streamable_subset(encoder, false);
  // Made whether or not `metadata` is set; it lives until the return, after finish and delete have
  // used its blocks.
  EveryBlock blocks;
  if (metadata) {
    FLAC__stream_encoder_set_metadata(encoder, blocks.Blocks().data(),
                                      static_cast<unsigned>(blocks.Blocks().size()));
  }
  // Only a write callback is given, with no seek, tell or metadata callback, so the stream is
  // written once, front to back, through Keep into `stream`.
  FLAC__stream_encoder_init_stream(encoder, Keep, nullptr, nullptr, nullptr, &stream);
  // `frames` counts samples per channel; the vector holds frames * channels interleaved values.
  FLAC__stream_encoder_process_interleaved(encoder, samples.data(), frames);
  FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  return stream;
}

// The CRCs of a frame, as the format defines them: CRC-8 with the polynomial x^8 + x^2 + x + 1 over the
// header, CRC-16 with x^16 + x^15 + x^2 + 1 over the whole frame; both from 0, most significant bit first.
template <typename Crc>
Crc FrameCrc(const std::uint8_t* bytes, std::size_t size, unsigned polynomial) {
  // crc lives in an unsigned wider than Crc: the bits shifted above the top are never tested,
  // since only bit Width - 1 decides the XOR, and the final cast drops them. The polynomial comes
  // without its top term: 0x07 for CRC-8, 0x8005 for CRC-16.
  constexpr unsigned Width = 8 * sizeof(Crc);
  unsigned crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= unsigned{bytes[i]} << (Width - 8);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & (1u << (Width - 1))) ? (crc << 1) ^ polynomial : crc << 1;
  }
  return static_cast<Crc>(crc);
}

// Codes a number the way a FLAC frame header does: one byte below 0x80, otherwise a lead byte with
// `length` top bits set and then length - 1 bytes of 10 plus six bits. n bytes hold 5n + 1 bits,
// so the loop takes the shortest length from 2 to 7. Example: 192 needs 2 bytes; the last is 0x80
// | 0 = 0x80, which leaves 3, so the lead byte is 0xC0 | 3 = 0xC3.
Bytes CodedNumber(std::uint64_t value) {
  if (value < 0x80) return {static_cast<std::uint8_t>(value)};
  std::size_t length = 2;
  while (length < 7 && value >= (std::uint64_t{1} << (5 * length + 1))) ++length;
  Bytes coded(length);
  for (std::size_t i = length - 1; i > 0; --i, value >>= 6)
    coded[i] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
  // 0xFF00 >> length, cut to a byte, gives `length` ones followed by zeros, 0xC0 for 2 and 0xFE
  // for 7; the bits left in value fill the rest.
  coded[0] = static_cast<std::uint8_t>((0xFF00 >> length) | value);
  return coded;
}

// A fixed-block-size stream of `blockSize`-sample frames, each numbered with a one-byte frame number, its
// header's rate and width codes deferring to none of STREAMINFO's, told as a variable-block-size stream:
// the blocking-strategy bit set and each frame's first sample numbered instead, both CRCs made anew. The
// frames are found at the sync codes whose numbers come one after another.
Bytes AsVariableBlockSize(const Bytes& stream, std::size_t framesOffset, unsigned blockSize) {
  // Everything before the frames, "fLaC" and the metadata blocks, is copied unchanged.
  Bytes out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(framesOffset));
  std::vector<std::size_t> starts;
  std::vector<std::size_t> extras;  // the bytes of block size and rate after the number
  // `at + 9 < size` keeps the widest header inside the stream: five bytes, up to four extra, and
  // the CRC-8 byte at at + 9.
  for (std::size_t at = framesOffset; at + 9 < stream.size(); ++at) {
    // A candidate needs the fixed-blocking sync bytes 0xFF 0xF8 and a one-byte frame number equal
    // to the count found so far, so frames are taken only in order from 0, and only numbers below
    // 128 can match.
    if (stream[at] != 0xFF || stream[at + 1] != 0xF8 || stream[at + 4] != starts.size()) continue;
    unsigned blockCode = stream[at + 2] >> 4;
    unsigned rateCode = stream[at + 2] & 0x0F;
    // Block-size codes 6 and 7 put one or two bytes of size after the number, rate code 12 one
    // byte and higher codes two; all other codes add none.
    std::size_t extra = (blockCode == 6   ? 1
                         : blockCode == 7 ? 2
                                          : 0) +
                        (rateCode == 12  ? 1
                         : rateCode > 12 ? 2
                                         : 0);
    // 0xFF 0xF8 can also occur inside coded audio; checking the stored CRC-8 over the header turns
    // most such false syncs away.
    if (FrameCrc<std::uint8_t>(stream.data() + at, 5 + extra, 0x07) != stream[at + 5 + extra]) continue;
    starts.push_back(at);
    extras.push_back(extra);
  }
  // The stream's end serves as the end of the last frame.
  starts.push_back(stream.size());
  for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
    auto start = stream.begin() + static_cast<std::ptrdiff_t>(starts[i]);
    Bytes header(start, start + 4);
    // Setting the low bit of the second byte turns 0xF8 into 0xF9, variable blocking.
    header[1] |= 1;
    // Each frame before the last holds blockSize samples, so frame i starts at sample i *
    // blockSize; with 192, frame 1 is numbered 192, coded 0xC3 0x80, one byte longer than its old
    // number.
    Bytes number = CodedNumber(std::uint64_t{i} * blockSize);
    header.insert(header.end(), number.begin(), number.end());
    header.insert(header.end(), start + 5, start + 5 + static_cast<std::ptrdiff_t>(extras[i]));
    header.push_back(FrameCrc<std::uint8_t>(header.data(), header.size(), 0x07));
    Bytes frame = header;
    // The body runs from after the old CRC-8 to two bytes before the next frame, leaving out the
    // old CRC-16, which covered the old header.
    frame.insert(frame.end(), start + 6 + static_cast<std::ptrdiff_t>(extras[i]),
                 stream.begin() + static_cast<std::ptrdiff_t>(starts[i + 1] - 2));
    // The new CRC-16 covers the new header and the body and is stored most significant byte first.
    std::uint16_t crc = FrameCrc<std::uint16_t>(frame.data(), frame.size(), 0x8005);
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    frame.push_back(static_cast<std::uint8_t>(crc));
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// Where the frames of a stream that starts with "fLaC" begin: after its last metadata block.
std::size_t FramesOffset(const Bytes& stream) {
  // Each metadata block header is a byte of last-flag and type followed by a three-byte big-endian
  // length; the walk starts after "fLaC" and stops after the block flagged last, or where a header
  // no longer fits.
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= stream.size();) {
    last = (stream[at] & 0x80) != 0;
    at += 4 + (std::size_t{stream[at + 1]} << 16 | std::size_t{stream[at + 2]} << 8 | stream[at + 3]);
  }
  return at;
}

Bytes WithId3v2(Bytes stream) {
  // The ten-byte header gives version 4, no flags and a size of 6; exactly six bytes follow, so
  // the FLAC stream begins at byte 16.
  Bytes tag{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 6, 'T', 'X', 'X', 'X', 0, 0};
  stream.insert(stream.begin(), tag.begin(), tag.end());
  return stream;
}

Bytes WithId3v1(Bytes stream) {
  // A 128-byte block of "TAG" and spaces, put after the last frame.
  Bytes tag(128, ' ');
  tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
  stream.insert(stream.end(), tag.begin(), tag.end());
  return stream;
}

Bytes OggFlacHead() {
  // "OggS", version 0, header type 2, then zeros up to byte 26; the one lacing value of 51 makes
  // the page hold a single 51-byte packet.
  Bytes page{'O', 'g', 'g', 'S', 0, 2};
  page.resize(26, 0);
  page.push_back(1);   // one segment
  page.push_back(51);  // of the first packet's 51 bytes
  // The literal is split so that each hex escape ends where it should: \x7F followed by F, or \x01
  // by f, would read as one longer escape. The explicit length 13 keeps the embedded zero bytes.
  // The packet so far is 0x7F, "FLAC", version 1.0, a two-byte header count of 1, and "fLaC".
  for (char c : std::string("\x7F" "FLAC\x01\x00\x00\x01" "fLaC", 13)) page.push_back(static_cast<std::uint8_t>(c));
  // The packet's other 38 bytes stay zero; the page is 27 header bytes, one lacing byte and 51
  // packet bytes, 79 in all.
  page.resize(27 + 1 + 51, 0);
  return page;
}

}  // namespace

std::vector<Seed> FlacSeeds() {
  // 1000 frames in 192-sample blocks make six FLAC frames, the last of 40 samples.
  Bytes stereo = Encoded(16, 2, 192, 1000, 100, 800);
  // flac-silent has before = after = frames = 500, so no sample is loud; the s24 seed's
  // 4096-sample block exceeds its 900 frames, so one frame holds them all.
  return {
      {"flac-s16-stereo", stereo},
      {"flac-u8-mono", Encoded(8, 1, 256, 1500, 333, 1200)},
      {"flac-s24-stereo-one-frame", Encoded(24, 2, 4096, 900, 50, 600)},
      {"flac-s12-six", Encoded(12, 6, 576, 700, 10, 690)},
      {"flac-silent", Encoded(16, 2, 192, 500, 500, 500)},
      {"flac-every-block", Encoded(16, 2, 192, 1000, 100, 800, true)},
      {"flac-s32-stereo", Encoded(32, 2, 192, 700, 100, 600)},
      {"flac-s4-mono", Encoded(4, 1, 192, 700, 100, 600)},
      {"flac-variable", AsVariableBlockSize(stereo, FramesOffset(stereo), 192)},
      {"flac-id3v2", WithId3v2(stereo)},
      {"flac-id3v1", WithId3v1(stereo)},
      {"ogg-flac", OggFlacHead()},
  };
}

}  // namespace tarvel::fuzz
