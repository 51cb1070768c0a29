/*
 * Builds the named WAV files that seed fuzzing of any PCM WAV input, each a Seed pairing a name
 * with the file's bytes. Frame makers (Even, LastChannel, Loud) combine into frame lists such as
 * Trimmable. Samples turns those lists into sample bytes for one SampleFormat, and Chunk,
 * ChunkDeclaring and Riff wrap the bytes into files. Each group function returns its own vector.
 * AnyWavSeeds appends the groups in a fixed order, so every call yields the same seeds in the same
 * order. The groups cover declared sizes that disagree with the bytes present, files cut short,
 * sizes that wrap in 32 or 16 bits, and chunk boundaries placed across read blocks.
 */
#include "AnyWavSeeds.h"

#include <cmath>
#include <limits>
#include <string>

#include "WavBuilder.h"

namespace tarvel::fuzz {

namespace {

// Each format pairs a seed-name prefix with a tag and a bit depth. Formats lists all six, so
// EverySampleFormat makes seeds for each of them.
const SampleFormat U8{"u8", PcmTag, 8};
const SampleFormat S16{"s16", PcmTag, 16};
const SampleFormat S24{"s24", PcmTag, 24};
const SampleFormat S32{"s32", PcmTag, 32};
const SampleFormat F32{"f32", FloatTag, 32};
const SampleFormat F64{"f64", FloatTag, 64};
const SampleFormat Formats[] = {U8, S16, S24, S32, F32, F64};
// Six channels of 24 bits give the 18-byte frames that LongSeeds uses to straddle buffer
// boundaries.
constexpr std::uint16_t ChannelCounts[] = {1, 2, 6};

// Beyond every integer range, so that it clamps to the largest or smallest sample.
constexpr double Largest = 1e9;
// NaN and the infinities reach only the float formats, through FloatSpecials.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Infinity = std::numeric_limits<double>::infinity();
// Threshold 100 of the fuzzer's table: a sample at it is silent, one step beyond it is not.
constexpr double Edge = 100;

// Declared sizes written in place of a chunk's true size, to the data chunk or the RIFF header,
// through ChunkDeclaring and RiffDeclaring.
constexpr std::uint32_t Placeholder = 0xFFFFFFFF;
constexpr std::uint32_t StreamingPlaceholder = 0x7FFFF000;
// Bext writes the 8-byte time reference at offset 338, so 346 is the shortest payload that holds
// it. The seed bext-345-not-patched is one byte short, and its payload stays all spaces.
constexpr std::size_t BextSize = 602;
constexpr std::size_t BextPatchedSize = 346;
constexpr std::size_t BextTimeReferenceAt = 338;

Frame Even(std::uint16_t channels, Level level) { return Frame(channels, level); }

// Every channel silent but the last, which is `level`.
Frame LastChannel(std::uint16_t channels, Level level) {
  // Starting from silence on every channel leaves the last channel as the only one that is not
  // silent. With one channel, the frame is the same as Even.
  Frame frame(channels, Level{0});
  frame.back() = level;
  return frame;
}

// Sound on every channel, different on each, never near silence.
Frame Loud(std::uint16_t channels, int index) {
  Frame frame;
  for (int channel = 0; channel < channels; ++channel) {
    // Worked example: index 3 on channel 5 gives 1000 + 9003 + 2885 = 12888. The smallest
    // magnitude is 1000 (index 0, channel 0). The largest used here is 15889 (index 4, channel 5
    // of six), which stays inside the 16-bit range.
    double level = 1000 + 3001 * index + 577 * channel;
    // Odd channels are negated, so neighbouring channels differ in sign as well as in size.
    frame.push_back(Level{channel % 2 == 0 ? level : -level});
  }
  return frame;
}

// Silence, samples at the edge of threshold 100 on both sides of the sound, the sound itself, and one
// loud sample on a channel of its own at each end of it.
std::vector<Frame> Trimmable(std::uint16_t channels) {
  // Thirteen frames in all: 3 silent, 3 near the edge, 4 loud, then 3 more on the way out. With
  // one 8-bit channel this is the 13 bytes noted in DataSizes.
  std::vector<Frame> frames(3, Even(channels, {0}));
  frames.push_back(Even(channels, {-Edge}));
  frames.push_back(Even(channels, {Edge}));
  frames.push_back(LastChannel(channels, {Edge, 1}));
  for (int i = 0; i < 4; ++i) frames.push_back(Loud(channels, i));
  frames.push_back(LastChannel(channels, {-Edge, -1}));
  frames.push_back(Even(channels, {Edge}));
  frames.push_back(Even(channels, {0}));
  return frames;
}

// Twelve frames, bracketed by silence. Largest and -Largest clamp. 32767 and -32768 sit at the
// 16-bit limits, 32768 is one past the top, and 32766, -32767 and 1 lie just inside.
std::vector<Frame> Extremes(std::uint16_t channels) {
  return {Even(channels, {0}),          Even(channels, {Largest}), Even(channels, {-Largest}),
          Even(channels, {32767}),      Even(channels, {-32768}),  Even(channels, {32767, 1}),
          Even(channels, {-32768, -1}), Even(channels, {32768}),   Even(channels, {32766}),
          Even(channels, {-32767}),     Even(channels, {1}),       Even(channels, {0})};
}

std::vector<Frame> Silent(std::uint16_t channels, std::size_t count) {
  return std::vector<Frame>(count, Even(channels, {0}));
}

// Long runs of silence around a little sound, for runs across the engine's buffers.
std::vector<Frame> SoundBetween(std::uint16_t channels, std::size_t lead, std::size_t tail) {
  // The result holds lead + 6 + tail frames. For long-u8-mono-odd that is 1100001 + 6 + 600000 =
  // 1700007, an odd byte count at one byte per frame.
  std::vector<Frame> frames = Silent(channels, lead);
  for (int i = 0; i < 5; ++i) frames.push_back(Loud(channels, i));
  frames.push_back(LastChannel(channels, {Edge, 1}));
  std::vector<Frame> after = Silent(channels, tail);
  frames.insert(frames.end(), after.begin(), after.end());
  return frames;
}

// Five loud frames between silence, all kept at thresholds under 1000: an odd data size for one channel
// of 8 or 24 bits, followed by its pad byte.
std::vector<Frame> OddSound(std::uint16_t channels) {
  // Eight frames: two silent, five loud, one silent.
  std::vector<Frame> frames = Silent(channels, 2);
  for (int i = 0; i < 5; ++i) frames.push_back(Loud(channels, i));
  frames.push_back(Even(channels, {0}));
  return frames;
}

// The data chunk most seeds use: the 13 Trimmable frames in the given format and channel count.
Bytes Audio(const SampleFormat& format, std::uint16_t channels) {
  return Chunk("data", Samples(format, Trimmable(channels)));
}

// A stereo 16-bit source with these chunks before its data.
Bytes StereoWithBefore(const std::vector<Bytes>& before) {
  // `before` is const, so the chunks are copied and the 16-bit stereo data is appended last.
  std::vector<Bytes> chunks = before;
  chunks.push_back(Audio(S16, 2));
  return Riff(chunks);
}

Bytes InfoList() {
  // The ISFT text is built with an explicit length of 14, so its trailing NUL byte is kept rather
  // than cut off at the terminator.
  return Chunk("LIST", Join({Text("INFO"), Chunk("ISFT", Text(std::string("Lavf60.16.100\0", 14)))}));
}

Bytes Bext(std::size_t size, std::uint64_t timeReference) {
  // Spaces fill the payload. The time reference is written little-endian only when the size can
  // hold all 8 of its bytes at offset 338.
  Bytes payload(size, ' ');
  if (size >= BextTimeReferenceAt + 8) {
    Bytes reference = Little(timeReference, 8);
    std::copy(reference.begin(), reference.end(), payload.begin() + BextTimeReferenceAt);
  }
  return Chunk("bext", payload);
}

Bytes Fact(const Bytes& payload) { return Chunk("fact", payload); }

// A part-frame of bytes that would be loud if read as samples.
Bytes PartFrame(std::size_t size) { return Bytes(size, 0x7F); }

// Unlike the Cut in ContainerSeeds, this one does not clamp, so `size` must not exceed
// `bytes.size()`.
Bytes Cut(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// `bytes` is taken by value, so the source is left unchanged. `text` must fit inside `bytes` from
// `at` onward.
Bytes Respelled(Bytes bytes, std::size_t at, const std::string& text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The block align is passed as given rather than derived, so the rejection seeds can make it
// disagree with the channels and bits.
Bytes StereoFormat(std::uint16_t tag, std::uint16_t bits, std::uint16_t blockAlign) {
  return Chunk("fmt ", FormatPayload(tag, 2, bits, blockAlign));
}

void Add(std::vector<Seed>& seeds, const std::vector<Seed>& more) {
  seeds.insert(seeds.end(), more.begin(), more.end());
}

// Five seeds per format (three channel counts, extremes, all-silent), thirty in all, with names
// such as "s24-6ch".
std::vector<Seed> EverySampleFormat() {
  std::vector<Seed> seeds;
  for (const SampleFormat& format : Formats) {
    for (std::uint16_t channels : ChannelCounts) {
      seeds.push_back({format.name + "-" + std::to_string(channels) + "ch",
                       Riff({FormatChunk(format, channels), Audio(format, channels)})});
    }
    seeds.push_back({format.name + "-extremes",
                     Riff({FormatChunk(format, 2), Chunk("data", Samples(format, Extremes(2)))})});
    // Seven silent mono frames, so no sound is present anywhere in the data.
    seeds.push_back({format.name + "-all-silent",
                     Riff({FormatChunk(format, 1), Chunk("data", Samples(format, Silent(1, 7)))})});
  }
  return seeds;
}

std::vector<Seed> FloatSpecials() {
  // The smallest positive float subnormal, times 32768.
  const double tiny = std::numeric_limits<float>::denorm_min() * 32768.0;
  std::vector<Seed> seeds;
  for (const SampleFormat& format : {F32, F64}) {
    // The lambda captures `format` and `seeds` by reference, so each call appends a stereo seed in
    // the current loop format. That gives five seeds per format and ten in all.
    auto seed = [&](const std::string& name, const std::vector<Frame>& frames) {
      seeds.push_back(
          {format.name + "-" + name, Riff({FormatChunk(format, 2), Chunk("data", Samples(format, frames))})});
    };
    seed("nan-in-lead", {Even(2, {0}), LastChannel(2, {NaN}), Even(2, {0}), Loud(2, 0), Even(2, {0})});
    // -NaN carries the sign bit, so it differs in its bits from the NaN used in nan-in-lead.
    seed("nan-in-tail", {Even(2, {0}), Loud(2, 1), Even(2, {0}), Even(2, {-NaN}), Even(2, {0})});
    seed("infinities", {Even(2, {0}), Even(2, {Infinity}), Loud(2, 2), Even(2, {-Infinity}), Even(2, {0})});
    seed("signed-zero-and-tiny",
         {Even(2, {-0.0}), Even(2, {tiny}), Loud(2, 3), Even(2, {-tiny}), Even(2, {-0.0})});
    seed("full-scale", {Even(2, {32768}), Even(2, {32768, 1}), Even(2, {-32768}), Even(2, {-32768, -1})});
  }
  return seeds;
}

std::vector<Seed> PartFrames() {
  // Each trailing part-frame is shorter than one frame: 2 bytes after 4-byte stereo s16 frames, 17
  // after 18-byte s24 frames (13 × 18 + 17 = 251, an odd data size), 5 after 8-byte f64 frames,
  // and 7 under an 8-byte s32 stereo frame with nothing before it.
  return {
      {"part-frame-s16-stereo",
       Riff({FormatChunk(S16, 2), Chunk("data", Join({Samples(S16, Trimmable(2)), PartFrame(2)}))})},
      {"part-frame-s24-6ch-odd",
       Riff({FormatChunk(S24, 6), Chunk("data", Join({Samples(S24, Trimmable(6)), PartFrame(17)}))})},
      {"part-frame-f64-mono-then-list",
       Riff({FormatChunk(F64, 1), Chunk("data", Join({Samples(F64, Trimmable(1)), PartFrame(5)})),
             InfoList()})},
      {"part-frame-only", Riff({FormatChunk(S32, 2), Chunk("data", PartFrame(7))})},
      {"part-frame-all-silent",
       Riff({FormatChunk(S16, 1), Chunk("data", Join({Samples(S16, Silent(1, 5)), PartFrame(1)}))})},
  };
}

// `count` zero-size JUNK chunks, then a 16-bit stereo fmt; many-zero-size-chunks asks for 400.
std::vector<Bytes> EmptyChunksThenFormat(std::size_t count) {
  std::vector<Bytes> chunks(count, Chunk("JUNK", {}));
  chunks.push_back(FormatChunk(S16, 2));
  return chunks;
}

std::vector<Seed> ChunksBeforeData() {
  // Every seed here ends in the 13-frame 16-bit stereo data, except the two riff-size seeds, which
  // build their own RIFF. Ahead of it are the fmt and other chunks listed. fmt-18 adds two zero
  // bytes to the payload and fmt-17 adds one byte. The "second fmt" seeds put another fmt after
  // the first, one of them with four bytes only. The riff-size seeds declare 12 or the placeholder
  // instead of the real RIFF size.
  return {
      {"list-before-data", StereoWithBefore({FormatChunk(S16, 2), InfoList()})},
      {"fmt-18-bytes",
       StereoWithBefore({Chunk("fmt ", Join({FormatPayload(PcmTag, 2, 16, 4), Little(0, 2)}))})},
      {"fmt-17-bytes-padded",
       StereoWithBefore({Chunk("fmt ", Join({FormatPayload(PcmTag, 2, 16, 4), Bytes{9}}))})},
      {"fmt-after-junk", StereoWithBefore({Chunk("JUNK", Bytes(28, 0)), FormatChunk(S16, 2), InfoList()})},
      {"fmt-after-list-junk-fact-bext",
       StereoWithBefore({InfoList(), Chunk("JUNK", Bytes(4, 0)), Fact(Little(13, 4)), Bext(BextSize, 4800),
                         FormatChunk(S16, 2)})},
      {"odd-junk-padded", StereoWithBefore({Chunk("JUNK", {1, 2, 3}), FormatChunk(S16, 2)})},
      {"odd-junk-unpadded", StereoWithBefore({ChunkDeclaring("JUNK", 3, {1, 2, 3}), FormatChunk(S16, 2)})},
      {"zero-size-junk", StereoWithBefore({Chunk("JUNK", {}), FormatChunk(S16, 2), Chunk("JUNK", {})})},
      {"second-fmt-is-ordinary",
       StereoWithBefore({FormatChunk(S16, 2), Chunk("fmt ", {0xEE, 0xEE, 0xEE, 0xEE})})},
      {"second-fmt-of-other-format", StereoWithBefore({FormatChunk(S16, 2), FormatChunk(F64, 6)})},
      {"many-zero-size-chunks", StereoWithBefore(EmptyChunksThenFormat(400))},
      {"riff-size-wrong", RiffDeclaring(12, {FormatChunk(S16, 2), Audio(S16, 2)})},
      {"riff-size-placeholder", RiffDeclaring(Placeholder, {FormatChunk(S16, 2), Audio(S16, 2)})},
  };
}

std::vector<Seed> PatchedChunks() {
  // The fact payloads run 4, 8, 3 and 0 bytes, and bext payloads run 602, 346, 347 and 345. The
  // 0x00000001FFFFFFFF reference needs more than 32 bits. 0xFFFFFFFFFFFFFFFE is two below 2^64.
  return {
      {"fact-patched", Riff({FormatChunk(F32, 2), Fact(Little(0xDEADBEEF, 4)), Audio(F32, 2)})},
      {"fact-eight-bytes", Riff({FormatChunk(S24, 1), Fact(Little(0x0102030405060708, 8)), Audio(S24, 1)})},
      {"fact-three-bytes", Riff({FormatChunk(S24, 1), Fact({7, 7, 7}), Audio(S24, 1)})},
      {"fact-zero-size", Riff({FormatChunk(S24, 1), Fact({}), Audio(S24, 1)})},
      {"two-facts", Riff({Fact(Little(1, 4)), FormatChunk(F32, 1), Fact(Little(2, 4)), Audio(F32, 1)})},
      {"bext-602", Riff({Bext(BextSize, 1000), FormatChunk(S24, 2), Audio(S24, 2)})},
      {"bext-346", Riff({FormatChunk(S24, 2), Bext(BextPatchedSize, 0x00000001FFFFFFFF), Audio(S24, 2)})},
      {"bext-347-odd", Riff({FormatChunk(S24, 2), Bext(BextPatchedSize + 1, 77), InfoList(), Audio(S24, 2)})},
      {"bext-345-not-patched", Riff({FormatChunk(S24, 2), Bext(BextPatchedSize - 1, 0), Audio(S24, 2)})},
      {"bext-time-reference-wraps",
       Riff({FormatChunk(S16, 2), Bext(BextSize, 0xFFFFFFFFFFFFFFFE), Audio(S16, 2)})},
      {"fact-and-bext-after-data",
       Riff({FormatChunk(S16, 2), Audio(S16, 2), Fact(Little(5, 4)), Bext(BextSize, 9)})},
  };
}

std::vector<Seed> DataSizes() {
  // 13 stereo 16-bit frames, 52 bytes, so the past-the-end seeds declare 152 and 53.
  Bytes samples = Samples(S16, Trimmable(2));
  // Declares `size` for the data chunk while always writing the same 52 sample bytes.
  auto declared = [&](std::uint32_t size) {
    return Riff({FormatChunk(S16, 2), ChunkDeclaring("data", size, samples)});
  };
  Bytes oddSamples = Samples(U8, Trimmable(1));  // 13 bytes
  // The cut points below count 12 bytes of RIFF header, 24 of fmt chunk and 8 of data header. The
  // first then adds 60 sample bytes, ten whole 6-byte s24 stereo frames, plus 4 bytes into the
  // eleventh. The second stops 6 bytes into the data header, inside its size field.
  Bytes whole = Riff({FormatChunk(S24, 2), Audio(S24, 2), InfoList()});
  return {
      {"data-placeholder-ffffffff", declared(Placeholder)},
      {"data-placeholder-7ffff000", declared(StreamingPlaceholder)},
      {"data-past-the-end", declared(static_cast<std::uint32_t>(samples.size() + 100))},
      {"data-one-byte-past-the-end", declared(static_cast<std::uint32_t>(samples.size() + 1))},
      {"cut-in-data", Cut(whole, 12 + 24 + 8 + 2 * 6 * 5 + 4)},
      {"cut-in-data-header", Cut(whole, 12 + 24 + 6)},
      {"data-header-ends-the-file", Riff({FormatChunk(S16, 2), ChunkDeclaring("data", 100, {})})},
      {"odd-data-padded-then-list", Riff({FormatChunk(U8, 1), Chunk("data", oddSamples), InfoList()})},
      {"odd-data-unpadded-at-end", Riff({FormatChunk(U8, 1), ChunkDeclaring("data", 13, oddSamples)})},
      {"odd-data-unpadded-then-list",
       Riff({FormatChunk(U8, 1), ChunkDeclaring("data", 13, oddSamples), InfoList()})},
      {"odd-kept-u8-then-list",
       Riff({FormatChunk(U8, 1), Chunk("data", Samples(U8, OddSound(1))), InfoList()})},
      {"odd-kept-s24-3ch-then-list",
       Riff({FormatChunk(S24, 3), Chunk("data", Samples(S24, OddSound(3))), InfoList()})},
      {"odd-kept-u8-placeholder",
       Riff({FormatChunk(U8, 1), ChunkDeclaring("data", Placeholder, Samples(U8, OddSound(1)))})},
      {"zero-size-data-then-list", Riff({FormatChunk(S16, 2), Chunk("data", {}), InfoList()})},
      {"zero-size-data-at-end", Riff({FormatChunk(S16, 2), Chunk("data", {})})},
      {"chunks-after-data",
       Riff({FormatChunk(S16, 2), Audio(S16, 2), InfoList(), Chunk("id3 ", Text("ID3\x04")),
             Chunk("cue ", Join({Little(1, 4), Little(1, 4), Text("data"), Bytes(12, 0)}))})},
      {"odd-chunk-after-data-unpadded",
       Riff({FormatChunk(S16, 2), Audio(S16, 2), ChunkDeclaring("LIST", 5, Text("INFOx"))})},
      {"chunk-after-data-past-the-end",
       Riff({FormatChunk(S16, 2), Audio(S16, 2), ChunkDeclaring("LIST", 1000, Text("INFO"))})},
      {"huge-chunk-after-data",
       Riff({FormatChunk(S16, 2), Audio(S16, 2), ChunkDeclaring("JUNK", Placeholder, {})})},
  };
}

// Seeds for the extensible fmt (a 40-byte payload carrying a sub-format GUID), and for tags and
// GUIDs that disagree with one another.
std::vector<Seed> Extensible() {
  auto extensible = [](std::uint16_t channels, std::uint16_t container, std::uint16_t valid,
                       const Bytes& guid) {
    return Chunk("fmt ", ExtensiblePayload(channels, container, valid, guid));
  };
  // Flips the lowest bit of the last byte, so the GUID differs from the PCM one only at its end.
  Bytes wrongGuid = PcmGuid();
  wrongGuid.back() ^= 1;
  // Flips the top bit of byte 8, a change in the middle of the float GUID.
  Bytes wrongMiddle = FloatGuid();
  wrongMiddle[8] ^= 0x80;
  // In G711Seeds the tag fills the sub-format's first bytes. Setting the first byte to 6 matches
  // the A-law tag there.
  Bytes aLawGuid = PcmGuid();
  aLawGuid[0] = 0x06;
  // The valid-bit counts of 20 and 24 sit below their containers of 24 and 32. The Respelled seeds
  // rewrite the payload's first two bytes, the tag, while keeping the other GUID. The 39-, 18- and
  // 16-byte payloads are too short for the extensible fields.
  return {
      {"extensible-s24-stereo-valid-20", Riff({extensible(2, 24, 20, PcmGuid()), InfoList(), Audio(S24, 2)})},
      {"extensible-s32-6ch-valid-24", Riff({extensible(6, 32, 24, PcmGuid()), Audio(S32, 6)})},
      {"extensible-s16-6ch", Riff({extensible(6, 16, 16, PcmGuid()), Audio(S16, 6)})},
      {"extensible-u8-mono", Riff({extensible(1, 8, 8, PcmGuid()), Audio(U8, 1)})},
      {"extensible-f32-stereo",
       Riff({extensible(2, 32, 32, FloatGuid()), Fact(Little(12, 4)), Audio(F32, 2)})},
      {"extensible-f64-mono", Riff({extensible(1, 64, 64, FloatGuid()), Audio(F64, 1)})},
      {"extensible-longer-than-40",
       Riff({Chunk("fmt ", Join({ExtensiblePayload(2, 16, 16, PcmGuid()), Bytes{1, 2, 3}})), Audio(S16, 2)})},
      {"extensible-wrong-guid", Riff({extensible(2, 16, 16, wrongGuid), Audio(S16, 2)})},
      {"extensible-guid-wrong-in-the-middle", Riff({extensible(2, 32, 32, wrongMiddle), Audio(F32, 2)})},
      {"extensible-a-law-guid", Riff({extensible(2, 16, 16, aLawGuid), Audio(S16, 2)})},
      // The sub-format of a 40-byte fmt counts only under the extensible tag.
      {"pcm-tag-with-float-guid", Riff({Chunk("fmt ", Respelled(ExtensiblePayload(2, 16, 16, FloatGuid()), 0,
                                                                std::string("\x01\x00", 2))),
                                        Audio(S16, 2)})},
      {"float-tag-with-pcm-guid",
       Riff({Chunk("fmt ", Respelled(ExtensiblePayload(2, 32, 32, PcmGuid()), 0, std::string("\x03\x00", 2))),
             Audio(F32, 2)})},
      {"extensible-float-guid-24-bits", Riff({extensible(2, 24, 24, FloatGuid()), Audio(S24, 2)})},
      {"extensible-39-bytes",
       Riff({Chunk("fmt ", Cut(ExtensiblePayload(2, 16, 16, PcmGuid()), 39)), Audio(S16, 2)})},
      {"extensible-18-bytes",
       Riff({Chunk("fmt ", Join({FormatPayload(ExtensibleTag, 2, 16, 4), Little(0, 2)})), Audio(S16, 2)})},
      {"extensible-16-bytes", Riff({Chunk("fmt ", FormatPayload(ExtensibleTag, 2, 16, 4)), Audio(S16, 2)})},
  };
}

std::vector<Seed> Rejections() {
  // Seeds that name their reason for rejection, most built around the same 16-bit stereo data
  // through withFormat.
  Bytes riffWave = Riff({});
  Bytes audio = Audio(S16, 2);
  auto withFormat = [&](const Bytes& format) { return Riff({format, audio}); };
  // Worked wraps: 0xFFFFFFF8 plus the 8-byte header is 2^32, 0 in 32 bits. 0xFFFFFFF7 reaches the
  // same sum once its pad byte is counted. 0xFFFFFFE0 + 8 is 2^32 - 24, which steps back exactly
  // over the 24-byte fmt chunk before the JUNK. For block align, 65535 × 4 = 262140 is 65532 in 16
  // bits, while 16384 × 4 and 8192 × 8 are both 65536, 0 in 16 bits.
  return {
      {"rifx", Respelled(Riff({FormatChunk(S16, 2), audio}), 0, "RIFX")},
      {"cut-in-riff", Text("RIF")},
      {"no-wave", Join({Text("RIFF"), Little(4, 4), Text("AVI ")})},
      {"cut-in-wave", Text(std::string("RIFF\4\0\0\0WAV", 11))},
      {"riff-wave-alone", riffWave},
      {"data-before-fmt", Riff({audio, FormatChunk(S16, 2)})},
      {"list-past-the-end-before-fmt", Riff({ChunkDeclaring("LIST", 100, Text("INFO"))})},
      {"huge-list-before-fmt",
       Riff({ChunkDeclaring("LIST", Placeholder, Text("INFO")), FormatChunk(S16, 2), audio})},
      {"fmt-past-the-end", Riff({ChunkDeclaring("fmt ", 17, FormatPayload(PcmTag, 2, 16, 4))})},
      {"fmt-then-end", Riff({FormatChunk(S16, 2)})},
      {"odd-fmt-unpadded-at-end",
       Riff({ChunkDeclaring("fmt ", 17, Join({FormatPayload(PcmTag, 2, 16, 4), Bytes{0}}))})},
      {"fmt-then-cut-chunk-header", Join({Riff({FormatChunk(S16, 2)}), Text("data"), Bytes{1, 0}})},
      {"huge-list-after-fmt",
       Riff({FormatChunk(S16, 2), ChunkDeclaring("LIST", Placeholder, Text("INFO")), audio})},
      {"junk-one-past-the-end", Riff({FormatChunk(S16, 2), ChunkDeclaring("JUNK", 5, Bytes(4, 0))})},
      {"fmt-14-bytes", withFormat(Chunk("fmt ", Cut(FormatPayload(PcmTag, 2, 16, 4), 14)))},
      {"fmt-15-bytes-padded", withFormat(Chunk("fmt ", Cut(FormatPayload(PcmTag, 2, 8, 2), 15)))},
      {"fmt-0-bytes", withFormat(Chunk("fmt ", {}))},
      {"tag-adpcm", withFormat(StereoFormat(2, 16, 4))},
      {"tag-0", withFormat(StereoFormat(0, 16, 4))},
      {"channels-0", withFormat(Chunk("fmt ", FormatPayload(PcmTag, 0, 16, 0)))},
      {"pcm-12-bits", withFormat(StereoFormat(PcmTag, 12, 3))},
      {"pcm-0-bits", withFormat(StereoFormat(PcmTag, 0, 0))},
      {"pcm-64-bits", withFormat(StereoFormat(PcmTag, 64, 16))},
      {"float-16-bits", withFormat(StereoFormat(FloatTag, 16, 4))},
      {"float-24-bits", withFormat(StereoFormat(FloatTag, 24, 6))},
      {"block-align-short", withFormat(StereoFormat(PcmTag, 16, 2))},
      {"block-align-one-over", withFormat(StereoFormat(PcmTag, 16, 5))},
      {"block-align-zero", withFormat(StereoFormat(PcmTag, 16, 0))},
      {"extensible-block-align-wrong",
       withFormat(Chunk("fmt ",
                        Respelled(ExtensiblePayload(2, 32, 24, PcmGuid()), 12, std::string("\x06\x00", 2))))},
      {"bad-fmt-before-good-fmt", Riff({StereoFormat(PcmTag, 12, 3), FormatChunk(S16, 2), audio})},
      {"fmt-past-the-end-before-its-check", Riff({ChunkDeclaring("fmt ", 14, Bytes(10, 0))})},
      {"bad-fmt-then-end", Riff({StereoFormat(FloatTag, 16, 4)})},
      {"fmt-in-capitals", Riff({Chunk("FMT ", FormatPayload(PcmTag, 2, 16, 4)), audio})},
      // Sizes whose sum with the chunk's offset, in 32 bits, would lead the walk back to where it started.
      {"chunk-size-wraps-to-itself", Riff({ChunkDeclaring("LIST", 0xFFFFFFF8, Text("INFO")), audio})},
      {"odd-chunk-size-wraps-to-itself", Riff({ChunkDeclaring("LIST", 0xFFFFFFF7, Text("INFO")), audio})},
      {"chunk-size-wraps-to-fmt", Riff({FormatChunk(S16, 2), ChunkDeclaring("JUNK", 0xFFFFFFE0, {}), audio})},
      // Frame sizes that wrap in 16 bits to the block align given, or to none at all.
      {"block-align-wraps-65535-channels",
       withFormat(Chunk("fmt ", FormatPayload(PcmTag, 65535, 32, 65532)))},
      {"block-align-wraps-to-zero-s32", withFormat(Chunk("fmt ", FormatPayload(PcmTag, 16384, 32, 0)))},
      {"block-align-wraps-to-zero-f64", withFormat(Chunk("fmt ", FormatPayload(FloatTag, 8192, 64, 0)))},
  };
}

// Runs long enough to cross the engine's buffers and any limit a trailing search might have: frames of
// 18 and 48 bytes that straddle buffer boundaries, odd data, a placeholder size.
std::vector<Seed> LongSeeds() {
  // Sizes: 6-channel s24 gives 18-byte frames and 6-channel f64 gives 48-byte frames.
  // long-u8-mono-odd holds 1700007 one-byte frames. 65535 channels of u8, and 21845 × 3 bytes of
  // s24, both reach the 16-bit block align maximum of 65535. The 1001-byte tail is a part-frame.
  return {
      {"long-s24-6ch",
       Riff({FormatChunk(S24, 6), Chunk("data", Samples(S24, SoundBetween(6, 60000, 90000)))})},
      {"long-s16-stereo-list",
       Riff({FormatChunk(S16, 2), InfoList(), Chunk("data", Samples(S16, SoundBetween(2, 300000, 400000))),
             InfoList()})},
      {"long-f64-6ch-placeholder",
       Riff({FormatChunk(F64, 6),
             ChunkDeclaring("data", Placeholder, Samples(F64, SoundBetween(6, 25000, 35000)))})},
      {"long-u8-mono-odd",
       Riff({FormatChunk(U8, 1), Chunk("data", Samples(U8, SoundBetween(1, 1100001, 600000))), InfoList()})},
      {"fmt-after-large-junk", Riff({Chunk("JUNK", Bytes(200000, 0)), FormatChunk(S24, 2), Fact(Little(0, 4)),
                                     Bext(BextSize, 48000), Audio(S24, 2)})},
      {"data-after-large-list",
       Riff({FormatChunk(S16, 2), Chunk("LIST", Join({Text("INFO"), Bytes(1100000, 'x')})), Bext(BextSize, 1),
             Audio(S16, 2), InfoList()})},
      // Frames of the largest block align, 65535 bytes.
      {"u8-65535-channels",
       Riff({FormatChunk(U8, 65535), Chunk("data", Samples(U8, {Even(65535, {0}), LastChannel(65535, {5000}),
                                                                Even(65535, {0}), Even(65535, {0})}))})},
      {"s24-21845-channels-part-frame",
       Riff({FormatChunk(S24, 21845),
             Chunk("data",
                   Join({Samples(S24, {LastChannel(21845, {-5000}), Even(21845, {0})}), PartFrame(1001)}))})},
  };
}

// A JUNK chunk from `from` that puts the next chunk at `to`.
Bytes JunkTo(std::size_t from, std::size_t to) { return Chunk("JUNK", Bytes(to - from - 8, 0)); }

// Chunk headers, the data's start and a bext time reference across the block sizes a reader may use.
std::vector<Seed> AcrossBlocks() {
  // Assumes a 12-byte RIFF header and a 24-byte fmt chunk, so AfterFormat is 36. JunkTo needs `to`
  // at least `from + 8`, which holds for every block here.
  constexpr std::size_t FirstChunk = 12;
  constexpr std::size_t AfterFormat = FirstChunk + 24;
  constexpr std::size_t Straddle = 4;
  std::vector<Seed> seeds;
  for (std::size_t block : {std::size_t{4096}, std::size_t{65536}, std::size_t{1048576}}) {
    std::string at = "-at-" + std::to_string(block);
    Bytes format = FormatChunk(S16, 2);
    Bytes audio = Audio(S16, 2);
    // The fmt header starts 4 bytes before the block boundary, so its 8 bytes straddle it.
    seeds.push_back({"fmt-header-across" + at, Riff({JunkTo(FirstChunk, block - Straddle), format, audio})});
    seeds.push_back(
        {"data-header-across" + at, Riff({format, JunkTo(AfterFormat, block - Straddle), audio})});
    // The data header ends exactly at the boundary, so the first sample starts on it.
    seeds.push_back({"data-starts" + at, Riff({format, JunkTo(AfterFormat, block - 8), audio})});
    // The bext chunk starts at block - 4 - 338 - 8, so its time reference starts 4 bytes before
    // the boundary. For 4096 the JUNK runs from 36 to 3746. Both halves of 0x0000010000000003 are
    // non-zero, so each side of the boundary carries part of the value.
    seeds.push_back({"bext-time-reference-across" + at,
                     Riff({format, JunkTo(AfterFormat, block - Straddle - BextTimeReferenceAt - 8),
                           Bext(BextSize, 0x0000010000000003), audio})});
  }
  return seeds;
}

}  // namespace

std::vector<Seed> AnyWavSeeds() {
  // The groups are appended in this fixed order, so a seed's position stays the same from call to
  // call.
  std::vector<Seed> seeds = EverySampleFormat();
  Add(seeds, FloatSpecials());
  Add(seeds, PartFrames());
  Add(seeds, ChunksBeforeData());
  Add(seeds, PatchedChunks());
  Add(seeds, DataSizes());
  Add(seeds, Extensible());
  Add(seeds, Rejections());
  Add(seeds, LongSeeds());
  Add(seeds, AcrossBlocks());
  return seeds;
}

}  // namespace tarvel::fuzz
