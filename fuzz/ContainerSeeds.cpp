/*
 * Builds seeds for containers and chunks beyond plain PCM RIFF WAVE: G.711 WAV, marker chunks
 * (cue, smpl, adtl regions), RF64 and BW64 with a ds64 table, Wave64 with GUID chunk ids and
 * 64-bit sizes, and AIFF and AIFC with big-endian fields. Two seeds of a million chunks each come
 * last. Sample data comes from an 11-frame Trimmable of its own, made big-endian by BigEndianOf
 * for AIFF, so the 11 written into fact and COMM chunks matches the frames present. Each group
 * returns a vector, and ContainerSeeds appends them in a fixed order.
 */
#include "ContainerSeeds.h"

#include <algorithm>
#include <string>

#include "WavBuilder.h"

namespace tarvel::fuzz {

namespace {

const SampleFormat S16{"s16", PcmTag, 16};
const SampleFormat S24{"s24", PcmTag, 24};
const SampleFormat F32{"f32", FloatTag, 32};
// Written into fmt payloads, and, for the extensible G.711 seeds, into the first four bytes of the
// sub-format.
constexpr std::uint16_t MuLawTag = 7;
constexpr std::uint16_t ALawTag = 6;
// Written as the 32-bit size wherever ds64 is to supply the real one, and as the RF64 header's
// size.
constexpr std::uint32_t Unknown = 0xFFFFFFFF;

// Silence at the edge of threshold 100 around sound, on one channel or two.
std::vector<Frame> Trimmable(std::uint16_t channels) {
  // Eleven frames: 3 silent, one at 100, 4 loud (1000, 4001, 7002, 10003), two at -100, one
  // silent. Hence the counts of 11 in Common and in the G.711 fact chunks.
  std::vector<Frame> frames(3, Frame(channels, Level{0}));
  frames.push_back(Frame(channels, Level{100}));
  for (int i = 0; i < 4; ++i) frames.push_back(Frame(channels, Level{1000.0 + 3001 * i}));
  frames.push_back(Frame(channels, Level{-100, -1}));
  frames.push_back(Frame(channels, Level{-100}));
  frames.push_back(Frame(channels, Level{0}));
  return frames;
}

// G.711 bytes of silence, of the edge of threshold 100 and past it, and of loud sound.
Bytes G711Audio(std::uint16_t tag) {
  // Eleven bytes, one per 8-bit mono frame, matching the fact count of 11 written in G711Seeds.
  return tag == MuLawTag ? Bytes{0xFF, 0x7F, 0xF3, 0x73, 0xF2, 0x80, 0x00, 0x10, 0xF2, 0xF3, 0xFF}
                         : Bytes{0xD5, 0x55, 0xD0, 0x50, 0x53, 0xAA, 0x2A, 0x3A, 0x53, 0xD0, 0xD5};
}

Bytes BigEndianOf(const Bytes& little, std::size_t sampleBytes) {
  Bytes big = little;
  // Only whole samples are reversed; a trailing part-sample shorter than `sampleBytes` is left in
  // its little-endian order.
  for (std::size_t at = 0; at + sampleBytes <= big.size(); at += sampleBytes) {
    std::reverse(big.begin() + static_cast<std::ptrdiff_t>(at),
                 big.begin() + static_cast<std::ptrdiff_t>(at + sampleBytes));
  }
  return big;
}

// The low `width` bytes of `value`, most significant first, for AIFF's big-endian fields.
Bytes Big(std::uint64_t value, int width) {
  Bytes bytes = Little(value, width);
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// Cue points at frames 0, 2, 3, 5, 9 and far after; a sampler loop across each edge; a region of each.
Bytes Cue() {
  // A count of 6, then six 24-byte points with ids 1 to 6. The payload is 4 + 6 × 24 = 148 bytes.
  // Frame 9 lies inside the 11-frame data, and 0xFFFFFFF0 lies far past it.
  Bytes points = Little(6, 4);
  std::uint32_t id = 1;
  for (std::uint32_t position : {0u, 2u, 3u, 5u, 9u, 0xFFFFFFF0u}) {
    points =
        Join({points, Little(id++, 4), Little(position, 4), Text("data"), Little(0, 8), Little(position, 4)});
  }
  return Chunk("cue ", points);
}

Bytes Sampler() {
  // A 36-byte header with a loop count of 3 at offset 28, then three 24-byte loops. Their edges 1,
  // 4, 8 and 12 are shared between loops, and 12 is past the last frame, which is 10.
  Bytes payload = Join({Bytes(28, 0), Little(3, 4), Little(0, 4)});
  for (auto [start, end] : {std::pair{1u, 4u}, std::pair{4u, 8u}, std::pair{8u, 12u}}) {
    payload = Join({payload, Little(0, 8), Little(start, 4), Little(end, 4), Little(0, 8)});
  }
  return Chunk("smpl", payload);
}

Bytes Regions() {
  Bytes list = Text("adtl");
  // Seven ltxt chunks with a length of twice their id. Ids 1 to 6 match cue points and 7 has none.
  // One labl follows, for id 1.
  for (std::uint32_t id = 1; id <= 7; ++id) {
    list = Join({list, Chunk("ltxt", Join({Little(id, 4), Little(id * 2, 4), Text("rgn "), Little(0, 8)}))});
  }
  return Chunk("LIST", Join({list, Chunk("labl", Join({Little(1, 4), Text("a")}))}));
}

Bytes Cut(const Bytes& bytes, std::size_t size) {
  // Clamped to the input's length, so a size past the end returns the whole input.
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(size, bytes.size())));
}

Bytes Format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
  // The block align is computed in int as channels × bits / 8 and then narrowed to 16 bits. For 2
  // channels of 24 bits that is 6.
  return Chunk("fmt ", FormatPayload(tag, channels, bits, static_cast<std::uint16_t>(channels * bits / 8)));
}

std::vector<Seed> G711Seeds() {
  std::vector<Seed> seeds;
  // Three seeds per tag, six in all. The extensible seed puts the tag in the first four sub-format
  // bytes, followed by twelve fixed bytes. The sixteen-bits seed declares 16 bits and a block
  // align of 2 over the same 11 bytes.
  for (std::uint16_t tag : {MuLawTag, ALawTag}) {
    std::string name = tag == MuLawTag ? "mulaw" : "alaw";
    seeds.push_back({name + "-wav",
                     Riff({Format(tag, 1, 8), Chunk("fact", Little(11, 4)), Chunk("data", G711Audio(tag))})});
    Bytes subFormat =
        Join({Little(tag, 4), Bytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}});
    seeds.push_back({name + "-extensible-stereo", Riff({Chunk("fmt ", ExtensiblePayload(2, 8, 8, subFormat)),
                                                        Chunk("data", G711Audio(tag))})});
    seeds.push_back({name + "-sixteen-bits",
                     Riff({Chunk("fmt ", FormatPayload(tag, 1, 16, 2)), Chunk("data", G711Audio(tag))})});
  }
  return seeds;
}

std::vector<Seed> MarkerSeeds() {
  Bytes audio = Chunk("data", Samples(S16, Trimmable(1)));
  // short-marker-chunks: a 3-byte cue shorter than its count field, a 35-byte smpl one short of
  // its header, and a LIST too short for its type. After the data comes a cue that claims 99
  // points in 30 bytes.
  return {
      {"markers-before-and-after",
       Riff({Format(PcmTag, 1, 16), Cue(), Regions(), audio, Sampler(), Chunk("iXML", Text("<x/>"))})},
      {"regions-before-their-cue", Riff({Format(PcmTag, 1, 16), Regions(), audio, Cue()})},
      {"short-marker-chunks",
       Riff({Format(PcmTag, 1, 16), Chunk("cue ", Little(9, 3)), Chunk("smpl", Bytes(35, 0)),
             Chunk("LIST", Text("adt")), audio, Chunk("cue ", Join({Little(99, 4), Bytes(30, 1)}))})},
      {"chunk-past-the-end-after-data",
       Riff({Format(PcmTag, 1, 16), audio, Cue(), ChunkDeclaring("cue ", 999, Little(1, 4))})},
  };
}

// RF64: "RF64", 0xFFFFFFFF, "WAVE", ds64 with a table entry for JUNK, then the chunks.
Bytes Rf64(const std::string& tag, std::uint64_t dataSize, const std::vector<Bytes>& chunks,
           std::size_t ds64Size = 40) {
  // A 28-byte fixed part (RIFF size, data size, sample count, table count), then one table entry
  // giving JUNK a size of 6: 40 bytes in all. `ds64Size` truncates this or pads it with zeros, so
  // 27 cuts into the fixed part.
  Bytes ds64 = Join(
      {Little(0xDEAD, 8), Little(dataSize, 8), Little(0x1234, 8), Little(1, 4), Text("JUNK"), Little(6, 8)});
  ds64.resize(ds64Size, 0);
  return Join({Text(tag), Little(Unknown, 4), Text("WAVE"), Chunk("ds64", ds64), Join(chunks)});
}

std::vector<Seed> Rf64Seeds() {
  // 11 stereo s24 frames, 66 bytes. Only the ds64 entry for data gives this size, because the data
  // chunk declares Unknown.
  Bytes samples = Samples(S24, Trimmable(2));
  Bytes data = ChunkDeclaring("data", Unknown, samples);
  // Its Unknown size is resolved through the ds64 table entry of 6, which matches its 6 bytes.
  Bytes junk = ChunkDeclaring("JUNK", Unknown, Bytes(6, 0x11));
  Bytes format = Format(PcmTag, 2, 24);
  // rf64-cut-in-ds64 stops at 30 bytes: 12 of header, 8 of ds64 header and 10 of its payload. In
  // the wrapping table, 0xFFFFFFFFFFFFFFF8 plus an 8-byte header is 2^64, 0 in 64 bits.
  return {
      {"rf64", Rf64("RF64", samples.size(), {format, Chunk("fact", Little(Unknown, 4)), junk, data, Cue()})},
      {"bw64-fact-of-its-own",
       Rf64("BW64", samples.size(), {format, Chunk("fact", Little(7, 4)), junk, data})},
      {"rf64-data-past-the-end", Rf64("RF64", 0x7FFFFFFFFF, {format, data, Cue()})},
      {"rf64-data-size-of-its-own", Rf64("RF64", 0, {format, Chunk("data", samples), Sampler()})},
      {"rf64-unknown-size-not-in-table",
       Rf64("RF64", samples.size(), {format, ChunkDeclaring("LIST", Unknown, {}), data})},
      {"rf64-short-ds64", Rf64("RF64", samples.size(), {format, data}, 27)},
      {"rf64-no-ds64", Join({Text("RF64"), Little(Unknown, 4), Text("WAVE"), format, data})},
      {"rf64-not-wave", Join({Text("RF64"), Little(Unknown, 4), Text("AVI "), Chunk("ds64", Bytes(28, 0))})},
      {"rf64-cut-in-ds64", Cut(Rf64("RF64", 0, {}), 30)},
      {"rf64-no-data", Rf64("RF64", 0, {format})},
      {"rf64-no-format", Rf64("RF64", 0, {data})},
      {"rf64-table-size-that-wraps",
       Join({Text("RF64"), Little(Unknown, 4), Text("WAVE"),
             Chunk("ds64", Join({Bytes(24, 0), Little(1, 4), Text("JUNK"), Little(0xFFFFFFFFFFFFFFF8, 8)})),
             format, junk, data})},
  };
}

Bytes Guid(const std::string& code) {
  // Every code other than "riff" is its four characters followed by the same twelve fixed bytes.
  // So "WAVE" and "wave" differ only in their first four bytes, which wave64-not-wave relies on.
  if (code == "riff")
    return {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
  return Join({Text(code), Bytes{0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A}});
}

Bytes Wave64Chunk(const std::string& code, const Bytes& payload, bool padded = true) {
  // The 8-byte size counts the 24-byte header (16 of GUID, 8 of size) plus the payload, and leaves
  // out the padding.
  Bytes chunk = Join({Guid(code), Little(24 + payload.size(), 8), payload});
  // Pads to a multiple of 8. For 33 bytes of s24 mono, 57 becomes 64. With `padded` false, the
  // chunk stays at 57.
  if (padded) chunk.resize((chunk.size() + 7) / 8 * 8, 0);
  return chunk;
}

Bytes Wave64(const std::vector<Bytes>& chunks) {
  Bytes body = Join(chunks);
  // The size counts the 40 header bytes (riff GUID, size and wave GUID) plus the body.
  return Join({Guid("riff"), Little(40 + body.size(), 8), Guid("wave"), body});
}

// Drops a RIFF chunk's 8-byte id and size, so a RIFF-built cue or smpl payload can be wrapped
// again as Wave64.
Bytes Payload(const Bytes& riffChunk) { return Bytes(riffChunk.begin() + 8, riffChunk.end()); }

// Two deliberately broken seeds carry raw headers instead of Wave64Chunk: one declares a data size
// of 3, below its own 24-byte header, and one gives a JUNK chunk a size of 8.
std::vector<Seed> Wave64Seeds() {
  Bytes samples = Samples(S16, Trimmable(2));
  Bytes format = Wave64Chunk("fmt ", FormatPayload(PcmTag, 2, 16, 4));
  Bytes odd = Samples(S24, Trimmable(1));
  return {
      {"wave64", Wave64({format, Wave64Chunk("fact", Little(12, 8)), Wave64Chunk("data", samples),
                         Wave64Chunk("cue ", Payload(Cue())), Wave64Chunk("levl", Bytes(5, 1))})},
      {"wave64-data-last-unaligned",
       Wave64({Wave64Chunk("fmt ", FormatPayload(PcmTag, 1, 24, 3)), Wave64Chunk("data", odd, false)})},
      {"wave64-data-then-chunk-unaligned",
       Wave64({Wave64Chunk("fmt ", FormatPayload(PcmTag, 1, 24, 3)), Wave64Chunk("data", odd),
               Wave64Chunk("smpl", Payload(Sampler()))})},
      {"wave64-data-size-past-the-end",
       Wave64({format, Join({Guid("data"), Little(0xFFFFFFFFFF, 8), samples})})},
      {"wave64-data-size-below-its-header", Wave64({format, Join({Guid("data"), Little(3, 8), samples})})},
      {"wave64-mulaw", Wave64({Wave64Chunk("fmt ", FormatPayload(MuLawTag, 1, 8, 1)),
                               Wave64Chunk("data", G711Audio(MuLawTag))})},
      {"wave64-not-wave", Join({Guid("riff"), Little(64, 8), Guid("WAVE"), format})},
      {"wave64-cut-in-header", Cut(Wave64({format}), 30)},
      {"wave64-no-format", Wave64({Wave64Chunk("data", samples)})},
      {"wave64-no-data", Wave64({format})},
      {"wave64-chunk-below-its-header",
       Wave64({Join({Guid("JUNK"), Little(8, 8)}), format, Wave64Chunk("data", samples)})},
  };
}

Bytes AiffChunk(const std::string& id, const Bytes& payload) {
  // The size is big-endian and counts only the payload; an odd payload gets one pad byte after it.
  Bytes chunk = Join({Text(id), Big(payload.size(), 4), payload});
  if (payload.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

const Bytes Rate44100{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};

Bytes Common(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
             const std::string& compression) {
  // 18 bytes: channels, frame count, bits, then a 10-byte rate. A non-empty compression type adds
  // four characters and a 4-byte counted name (length 3, "abc").
  Bytes common = Join({Big(channels, 2), Big(frames, 4), Big(bits, 2), Rate44100});
  if (!compression.empty()) common = Join({common, Text(compression), Bytes{3, 'a', 'b', 'c'}});
  return AiffChunk("COMM", common);
}

Bytes Sound(std::uint32_t offset, const Bytes& audio) {
  // The offset is written into the chunk and followed by that many filler bytes, so samples begin
  // `offset` bytes after the 8-byte offset and block-size fields.
  return AiffChunk("SSND", Join({Big(offset, 4), Big(0, 4), Bytes(offset, 0x5A), audio}));
}

Bytes Markers() {
  // A count of 4, then markers with ids 1 to 4 at frames 0, 3, 6 and 99; 99 lies past the 11
  // frames.
  Bytes markers = Big(4, 2);
  std::uint16_t id = 1;
  for (std::uint32_t position : {0u, 3u, 6u, 99u}) {
    markers = Join({markers, Big(id, 2), Big(position, 4), Bytes{static_cast<std::uint8_t>(id % 3)},
                    Bytes(id % 3, 'm')});
    // The check uses the id before its increment. A count byte plus id % 3 characters is odd when
    // id % 3 is 0 or 2, so those markers get a pad: id 2 takes 3 bytes plus a pad, id 1 takes 2
    // and none.
    if (id++ % 3 % 2 == 0) markers.push_back(0);
  }
  return AiffChunk("MARK", markers);
}

Bytes Form(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes body = Join(chunks);
  // The FORM size counts the 4-byte type plus the body.
  return Join({Text("FORM"), Big(4 + body.size(), 4), Text(type), body});
}

std::vector<Seed> AiffSeeds() {
  // Each sample is reversed within its own width (2, 3 or 4 bytes).
  Bytes s16 = BigEndianOf(Samples(S16, Trimmable(2)), 2);
  Bytes s24 = BigEndianOf(Samples(S24, Trimmable(1)), 3);
  Bytes f32 = BigEndianOf(Samples(F32, Trimmable(1)), 4);
  Bytes sound = Sound(0, s16);
  // aifc-sowt keeps little-endian samples. The alaw seed uses an offset of 1. The cut seed stops
  // at 12 of FORM header, 26 of COMM chunk, 8 of SSND header and 2 bytes into its 4-byte offset.
  std::vector<Seed> seeds{
      {"aiff-s16", Form("AIFF", {Common(2, 11, 16, ""), Markers(), Sound(4, s16)})},
      {"aiff-common-after-sound", Form("AIFF", {Markers(), sound, Common(2, 11, 16, ""), Markers()})},
      {"aiff-two-commons-after-sound",
       Form("AIFF", {sound, Common(2, 11, 16, ""), Markers(), Common(2, 11, 16, "")})},
      {"aiff-s8", Form("AIFF", {Common(1, 11, 8, ""), Sound(0, G711Audio(MuLawTag))})},
      {"aiff-s12", Form("AIFF", {Common(2, 11, 12, ""), sound})},
      {"aiff-sound-past-the-end",
       Form("AIFF", {Common(2, 11, 16, ""), Join({Text("SSND"), Big(0x7FFFFFFF, 4), Bytes(8, 0), s16})})},
      {"aiff-offset-past-the-sound", Form("AIFF", {Common(2, 11, 16, ""), Sound(0, {}),
                                                   AiffChunk("SSND", Join({Big(99, 4), Bytes(4, 0)}))})},
      {"aifc-none-s24",
       Form("AIFC", {AiffChunk("FVER", Big(0xA2805140, 4)), Common(1, 11, 24, "NONE"), Sound(0, s24)})},
      {"aifc-in24", Form("AIFC", {Common(1, 11, 24, "in24"), Sound(0, s24)})},
      {"aifc-twos", Form("AIFC", {Common(2, 11, 16, "twos"), sound})},
      {"aifc-sowt", Form("AIFC", {Common(2, 11, 16, "sowt"), Sound(0, Samples(S16, Trimmable(2)))})},
      {"aifc-fl32", Form("AIFC", {Common(1, 11, 32, "fl32"), Sound(0, f32)})},
      {"aifc-FL64", Form("AIFC", {Common(1, 11, 64, "FL64"),
                                  Sound(0, BigEndianOf(Samples({"f64", FloatTag, 64}, Trimmable(1)), 8))})},
      {"aifc-ulaw", Form("AIFC", {Common(1, 11, 16, "ulaw"), Sound(0, G711Audio(MuLawTag))})},
      {"aifc-alaw", Form("AIFC", {Common(1, 11, 16, "alaw"), Sound(1, G711Audio(ALawTag))})},
      {"aifc-ima4", Form("AIFC", {Common(1, 11, 16, "ima4"), sound})},
      {"aifc-without-type", Form("AIFC", {Common(2, 11, 16, ""), sound})},
      {"form-8svx", Form("8SVX", {Common(2, 11, 16, ""), sound})},
      {"aiff-no-common", Form("AIFF", {sound})},
      {"aiff-no-sound", Form("AIFF", {Common(2, 11, 16, "")})},
      {"aiff-sound-too-short", Form("AIFF", {Common(2, 11, 16, ""), AiffChunk("SSND", Bytes(7, 0))})},
      {"aiff-no-channels", Form("AIFF", {Common(0, 11, 16, ""), sound})},
      {"aiff-40-bits", Form("AIFF", {Common(1, 11, 40, ""), sound})},
      {"aiff-chunk-past-the-end", Form("AIFF", {Common(2, 11, 16, ""), Join({Text("NAME"), Big(99, 4)})})},
      {"aiff-cut-in-form", Bytes{'F', 'O', 'R', 'M', 0, 0}},
      {"aiff-cut-in-sound-offset", Cut(Form("AIFF", {Common(2, 11, 16, ""), sound}), 12 + 26 + 8 + 2)},
  };
  return seeds;
}

// A million `fact` chunks of 12 bytes in front of the data, each one rewritten by the result.
Seed MillionChunks() {
  Bytes facts;
  // Reserves the full 12,000,000 bytes: each fact chunk is 8 bytes of header and 4 of payload.
  facts.reserve(12 * 1000000);
  Bytes fact = Chunk("fact", Little(9, 4));
  for (int i = 0; i < 1000000; ++i) facts.insert(facts.end(), fact.begin(), fact.end());
  return {"million-fact-chunks",
          Riff({Format(PcmTag, 2, 16), facts, Chunk("data", Samples(S16, Trimmable(2)))})};
}

// A million RF64 chunks whose 32-bit size of 0xFFFFFFFF sends them to ds64's table, which names their id
// twice, the first entry counting; the data's size is in ds64 too.
Seed MillionRf64Chunks() {
  Bytes samples = Samples(S16, Trimmable(2));
  // 28 fixed bytes, then 3 table entries: zzzz of 1, JUNK of 0 and JUNK of 99. The data size is
  // the 44 sample bytes (11 stereo 16-bit frames).
  Bytes ds64 = Join({Little(0, 8), Little(samples.size(), 8), Little(0, 8), Little(3, 4), Text("zzzz"),
                     Little(1, 8), Text("JUNK"), Little(0, 8), Text("JUNK"), Little(99, 8)});
  Bytes junk = ChunkDeclaring("JUNK", Unknown, {});
  Bytes chunks;
  // Each JUNK chunk is an 8-byte header with no payload, so a million of them take 8,000,000
  // bytes.
  chunks.reserve(8 * 1000000);
  for (int i = 0; i < 1000000; ++i) chunks.insert(chunks.end(), junk.begin(), junk.end());
  return {"rf64-million-chunks-sized-by-ds64",
          Join({Text("RF64"), Little(Unknown, 4), Text("WAVE"), Chunk("ds64", ds64), Format(PcmTag, 2, 16),
                chunks, ChunkDeclaring("data", Unknown, samples), Cue()})};
}

void Add(std::vector<Seed>& seeds, const std::vector<Seed>& more) {
  seeds.insert(seeds.end(), more.begin(), more.end());
}

}  // namespace

std::vector<Seed> ContainerSeeds() {
  // The two million-chunk seeds are appended last, after the smaller groups.
  std::vector<Seed> seeds = G711Seeds();
  Add(seeds, MarkerSeeds());
  Add(seeds, Rf64Seeds());
  Add(seeds, Wave64Seeds());
  Add(seeds, AiffSeeds());
  seeds.push_back(MillionChunks());
  seeds.push_back(MillionRf64Chunks());
  return seeds;
}

}  // namespace tarvel::fuzz
