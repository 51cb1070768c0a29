/*
 * Decodes single FLAC frames held in memory, encodes one block of samples as a lone frame, and
 * renumbers a frame. A FlacFrameDecoder owns a libFLAC stream decoder whose callbacks reach its
 * State through the client-data pointer. The constructor feeds it the prefix once, so the
 * STREAMINFO is known. Each Decode then points State at the frame's bytes and the caller's vector,
 * and runs one decoding step plus a second step that must find nothing. Encoding builds a fresh
 * encoder for each frame and keeps only the frame bytes it writes.
 */
#include "FlacCodec.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cstring>

#include "BigEndian.h"
#include "FlacCrc.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

// flac's own default, the level its users know their files by.
constexpr unsigned EncodingLevel = 5;

// The stream that a decoder of single frames is first given: "fLaC" and the source's STREAMINFO as its only
// block, so that frames which defer their rate or sample size to it decode.
std::vector<std::uint8_t> StreamPrefix(const std::array<std::uint8_t, FlacStreamInfoSize>& streamInfo) {
  std::vector<std::uint8_t> prefix{'f', 'L', 'a', 'C', 0x80, 0, 0, FlacStreamInfoSize};
  prefix.insert(prefix.end(), streamInfo.begin(), streamInfo.end());
  return prefix;
}

}  // namespace

// Shared by the three callbacks. `input` and `inputLeft` are the window that ReadInput drains.
// `samples` is set only during Decode, so frames written at other times are dropped. `failed` and
// `decoded` are cleared at the start of each Decode.
struct FlacFrameDecoder::State {
  FLAC__StreamDecoder* decoder = nullptr;
  std::vector<std::uint8_t> prefix;
  const std::uint8_t* input = nullptr;
  std::size_t inputLeft = 0;
  std::vector<std::int32_t>* samples = nullptr;
  bool failed = false;
  bool decoded = false;
};

namespace {

// Hands libFLAC up to `*bytes` of what is left and advances the window. For example, with 10 bytes
// left and 4096 asked, it copies 10 and leaves 0. Once the window is empty it reports the end of
// the stream, which is what Decode's second step relies on.
FLAC__StreamDecoderReadStatus ReadInput(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* data) {
  auto* state = static_cast<FlacFrameDecoder::State*>(data);
  if (state->inputLeft == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  std::size_t count = std::min(*bytes, state->inputLeft);
  std::memcpy(buffer, state->input, count);
  state->input += count;
  state->inputLeft -= count;
  *bytes = count;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Interleaves libFLAC's per-channel arrays: sample i of channel c goes to index i * count + c. For
// stereo with a block of 4, the vector holds 8 samples, and the right channel's third sample sits
// at index 5.
FLAC__StreamDecoderWriteStatus WriteSamples(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                            const FLAC__int32* const channels[], void* data) {
  auto* state = static_cast<FlacFrameDecoder::State*>(data);
  if (state->samples == nullptr) return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  std::uint32_t blockSize = frame->header.blocksize;
  std::uint32_t count = frame->header.channels;
  std::vector<std::int32_t>& samples = *state->samples;
  samples.resize(std::size_t{blockSize} * count);
  for (std::uint32_t c = 0; c < count; ++c) {
    const FLAC__int32* channel = channels[c];
    for (std::uint32_t i = 0; i < blockSize; ++i) samples[std::size_t{i} * count + c] = channel[i];
  }
  state->decoded = true;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Any error libFLAC reports makes Decode return false, even one it recovers from.
void NoteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
  static_cast<FlacFrameDecoder::State*>(data)->failed = true;
}

}  // namespace

// The destructor does not run when a constructor throws, so a decoder that fails to initialise is
// deleted here before the throw.
FlacFrameDecoder::FlacFrameDecoder(const std::array<std::uint8_t, FlacStreamInfoSize>& streamInfo)
    : state_(std::make_unique<State>()) {
  state_->prefix = StreamPrefix(streamInfo);
  state_->decoder = FLAC__stream_decoder_new();
  if (state_->decoder == nullptr) throw TarvelError(OutOfMemoryMessage);
  FLAC__stream_decoder_set_md5_checking(state_->decoder, false);
  if (FLAC__stream_decoder_init_stream(state_->decoder, ReadInput, nullptr, nullptr, nullptr, nullptr,
                                       WriteSamples, nullptr, NoteError,
                                       state_.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
    FLAC__stream_decoder_delete(state_->decoder);
    throw TarvelError(OutOfMemoryMessage);
  }
  // The result of reading the metadata is not checked here; a prefix that did not take shows up as
  // failed frame decodes.
  state_->input = state_->prefix.data();
  state_->inputLeft = state_->prefix.size();
  FLAC__stream_decoder_process_until_end_of_metadata(state_->decoder);
}

FlacFrameDecoder::~FlacFrameDecoder() {
  FLAC__stream_decoder_finish(state_->decoder);
  FLAC__stream_decoder_delete(state_->decoder);
}

bool FlacFrameDecoder::Decode(const std::uint8_t* bytes, std::size_t size,
                              std::vector<std::int32_t>& samples) {
  // Drops whatever the decoder held from the last call, so decoding starts on these bytes alone.
  FLAC__stream_decoder_flush(state_->decoder);
  state_->input = bytes;
  state_->inputLeft = size;
  state_->samples = &samples;
  state_->failed = false;
  state_->decoded = false;
  bool processed = FLAC__stream_decoder_process_single(state_->decoder);
  // Cleared so that no later callback writes into the caller's vector.
  state_->samples = nullptr;
  if (!processed || !state_->decoded || state_->failed || state_->inputLeft != 0) return false;
  // The frame must end where its bytes do: libFLAC keeps what it read past the frame, and bytes left
  // there (such as 0 bytes, which pass the frame's CRC) lose the decoder its sync on the next step.
  state_->decoded = false;
  // The second step must reach the end of the stream without writing another frame or noting an
  // error.
  processed = FLAC__stream_decoder_process_single(state_->decoder);
  return processed && !state_->decoded && !state_->failed;
}

namespace {

struct EncodedFrames {
  std::vector<std::uint8_t> bytes;
};

// Returns OK for every write, so the encoder never stops on output. The frame's pieces are
// appended in the order they arrive.
FLAC__StreamEncoderWriteStatus KeepFrames(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t samples, uint32_t, void* data) {
  // The stream's own head (samples 0) is left out: the frame alone is wanted.
  if (samples > 0) {
    auto& out = static_cast<EncodedFrames*>(data)->bytes;
    out.insert(out.end(), buffer, buffer + bytes);
  }
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

// A count of at least FlacMinBlockSize gives a block of exactly `count` samples. With the
// streamable subset off, parameters may lie outside that subset's limits.
std::vector<std::uint8_t> EncodeFlacFrame(const std::int32_t* samples, std::uint32_t count,
                                          const FlacStreamInfo& info) {
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (encoder == nullptr) throw TarvelError(OutOfMemoryMessage);
  EncodedFrames frames;
  FLAC__stream_encoder_set_channels(encoder, info.channels);
  FLAC__stream_encoder_set_bits_per_sample(encoder, info.bitsPerSample);
  FLAC__stream_encoder_set_sample_rate(encoder, info.sampleRate);
  FLAC__stream_encoder_set_compression_level(encoder, EncodingLevel);
  FLAC__stream_encoder_set_blocksize(encoder, std::max(count, FlacMinBlockSize));
  FLAC__stream_encoder_set_streamable_subset(encoder, false);
  // Each step runs only if the one before it succeeded. The frame's bytes are complete only after
  // finish flushes them. The encoder is deleted on every path before any throw.
  bool encoded = FLAC__stream_encoder_init_stream(encoder, KeepFrames, nullptr, nullptr, nullptr, &frames) ==
                     FLAC__STREAM_ENCODER_INIT_STATUS_OK &&
                 FLAC__stream_encoder_process_interleaved(encoder, samples, count) &&
                 FLAC__stream_encoder_finish(encoder);
  FLAC__stream_encoder_delete(encoder);
  if (!encoded) throw TarvelError("Cannot encode a FLAC frame");
  return std::move(frames.bytes);
}

// For a frame of size S whose new header has length L, the result has length L + (S −
// header.length − FlacFrameFooterSize) + 2. The old footer is dropped, because the new header
// changes the checksum.
std::vector<std::uint8_t> RenumberFlacFrame(const std::vector<std::uint8_t>& frame, bool variableBlocks,
                                            std::uint64_t number) {
  FlacFrameHeader header;
  if (!ParseFlacFrameHeader(frame.data(), frame.size(), header))
    throw TarvelError("Cannot encode a FLAC frame");
  std::uint8_t rewritten[FlacMaxFrameHeaderSize];
  std::size_t length = RewriteFlacFrameHeader(frame.data(), header, variableBlocks, number, rewritten);
  std::vector<std::uint8_t> result(rewritten, rewritten + length);
  result.insert(result.end(), frame.begin() + static_cast<std::ptrdiff_t>(header.length),
                frame.end() - FlacFrameFooterSize);
  // The CRC covers the whole rewritten header and body, and is appended high byte first.
  std::uint16_t crc = FlacCrc16(result.data(), result.size());
  result.push_back(static_cast<std::uint8_t>(crc >> 8));
  result.push_back(static_cast<std::uint8_t>(crc));
  return result;
}

}  // namespace tarvel
