// The containers of the any-file rules beside RIFF (RF64 and BW64, Wave64, AIFF and AIFF-C), their
// rejections, and the sample positions that follow the cut in every one of them.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "AiffContainer.h"
#include "ByteFields.h"
#include "File.h"
#include "HeaderCheck.h"
#include "PlannedConversion.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Append;
using testing::Big;
using testing::Bytes;
using testing::Concat;
using testing::Little;
using testing::Text;
using testing::Wave64Guid;

constexpr std::int32_t Threshold = 100;

enum class Order { Little, Big };

// A chunk of RIFF, RF64 or AIFF: an id, a 32-bit size in the container's order (the payload's unless told),
// the payload and its pad byte.
Bytes SizedChunk(const std::string& id, const Bytes& payload, std::uint64_t size, Order order) {
  Bytes bytes;
  Text(bytes, id);
  if (order == Order::Little) {
    Little(bytes, size, 4);
  } else {
    Big(bytes, size, 4);
  }
  Append(bytes, payload);
  if (payload.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

Bytes RiffChunk(const std::string& id, const Bytes& payload, std::uint64_t size) {
  return SizedChunk(id, payload, size, Order::Little);
}

Bytes RiffChunk(const std::string& id, const Bytes& payload) {
  return RiffChunk(id, payload, payload.size());
}

// 16-bit mono PCM at 8000 Hz; a silent frame lies within the threshold, a loud one past it.
Bytes PcmFormat() {
  Bytes format;
  for (std::uint64_t field : {1, 1}) Little(format, field, 2);
  Little(format, 8000, 4);
  Little(format, 16000, 4);
  for (std::uint64_t field : {2, 16}) Little(format, field, 2);
  return format;
}

Bytes Frames(std::initializer_list<std::int16_t> values) {
  Bytes bytes;
  for (std::int16_t value : values) Little(bytes, static_cast<std::uint16_t>(value), 2);
  return bytes;
}

// Three silent frames, three loud ones and two silent ones: the kept frames are [3, 6).
const Bytes Audio = Frames({0, 100, -100, 101, 5000, -101, 0, 1});
const Bytes KeptAudio = Frames({101, 5000, -101});

class ContainerPlan : public ::testing::Test {
 protected:
  testing::Conversion Run(const Bytes& source) {
    return testing::Convert(folder / "take.wav", folder / "result.wav", source, LayoutRules::AnyWav,
                            Threshold);
  }

  void ExpectResult(const Bytes& source, const Bytes& result) {
    testing::Conversion conversion = Run(source);
    ASSERT_TRUE(conversion.plan) << conversion.rejection;
    EXPECT_EQ(conversion.plan->LeadingSamplesRemoved, 3u);
    EXPECT_EQ(conversion.plan->TrailingSamplesRemoved, 2u);
    EXPECT_EQ(conversion.result, result);
  }

  AudioLayout Layout(const Bytes& source) {
    testing::WriteFile(folder / "take.wav", source);
    File file;
    EXPECT_EQ(file.Open(folder / "take.wav", FileAccess::Read), 0);
    std::variant<AudioLayout, Rejection> checked = CheckHeader(file, LayoutRules::AnyWav);
    EXPECT_TRUE(std::holds_alternative<AudioLayout>(checked));
    return std::get<AudioLayout>(checked);
  }

  testing::TempFolder folder;
};

// RF64: the form tag and every 32-bit size of 0xFFFFFFFF stay, ds64 takes the new RIFF size, data size
// and sample count, a `fact` count of 0xFFFFFFFF stays and any other is rewritten.
struct Rf64Fields {
  std::string tag;
  std::uint64_t riffSize;
  std::uint64_t dataSize;
  std::uint64_t sampleCount;
  std::uint32_t factCount;
};

Bytes Rf64(const Rf64Fields& fields, const Bytes& audio, const Bytes& junk) {
  Bytes ds64;
  for (std::uint64_t value : {fields.riffSize, fields.dataSize, fields.sampleCount}) Little(ds64, value, 8);
  // Table entries out of order; of two for JUNK the first counts.
  Little(ds64, 3, 4);
  Text(ds64, "zzzz");
  Little(ds64, 1, 8);
  Text(ds64, "JUNK");
  Little(ds64, junk.size(), 8);
  Text(ds64, "JUNK");
  Little(ds64, 99, 8);
  Bytes fact;
  Little(fact, fields.factCount, 4);
  Bytes bytes;
  Text(bytes, fields.tag);
  Little(bytes, 0xFFFFFFFF, 4);
  Text(bytes, "WAVE");
  Append(bytes, RiffChunk("ds64", ds64));
  Append(bytes, RiffChunk("fmt ", PcmFormat()));
  Append(bytes, RiffChunk("fact", fact));
  Append(bytes, RiffChunk("JUNK", junk, 0xFFFFFFFF));
  Append(bytes, RiffChunk("data", audio, 0xFFFFFFFF));
  Append(bytes, RiffChunk("iXML", Bytes{'<', 'x', '/', '>'}));
  return bytes;
}

TEST_F(ContainerPlan, Rf64KeepsItsContainerAndRewritesDs64) {
  Bytes junk(6, 0x11);
  for (const char* tag : {"RF64", "BW64"}) {
    for (std::uint32_t fact : {0xFFFFFFFFu, 8u}) {
      SCOPED_TRACE(std::string(tag) + " fact " + std::to_string(fact));
      Bytes source = Rf64({tag, 0xDEAD, Audio.size(), 0x1234, fact}, Audio, junk);
      std::uint64_t resultSize = source.size() - Audio.size() + KeptAudio.size();
      std::uint32_t newFact = fact == 0xFFFFFFFF ? fact : 3;
      ExpectResult(source, Rf64({tag, resultSize - 8, KeptAudio.size(), 3, newFact}, KeptAudio, junk));
    }
  }
}

// Without 0xFFFFFFFF the 32-bit data size is the size, as in RIFF, and the result rewrites it.
TEST_F(ContainerPlan, Rf64DataSizeOfItsOwnIsRewritten) {
  Bytes ds64(28, 0);
  Bytes head = Concat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                       RiffChunk("ds64", ds64),
                       RiffChunk("fmt ", PcmFormat())});
  Bytes source = Concat({head, RiffChunk("data", Audio)});
  Bytes result = Concat({head, RiffChunk("data", KeptAudio)});
  std::uint64_t fields[] = {result.size() - 8, KeptAudio.size(), 3};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t b = 0; b < 8; ++b)
      result[20 + 8 * i + b] = static_cast<std::uint8_t>(fields[i] >> (8 * b));
  }
  ExpectResult(source, result);
}

// Wave64: GUIDs for ids, 64-bit sizes that count the 24-byte header, chunks on multiples of 8 bytes.
Bytes Wave64Chunk(const std::string& code, const Bytes& payload) {
  Bytes bytes = Wave64Guid(code);
  Little(bytes, 24 + payload.size(), 8);
  Append(bytes, payload);
  bytes.resize((bytes.size() + 7) / 8 * 8, 0);
  return bytes;
}

Bytes Wave64(const std::vector<Bytes>& chunks) {
  Bytes bytes = Wave64Guid("riff");
  Little(bytes, 0, 8);
  Append(bytes, Wave64Guid("wave"));
  for (const Bytes& chunk : chunks) Append(bytes, chunk);
  for (std::size_t b = 0; b < 8; ++b) bytes[16 + b] = static_cast<std::uint8_t>(bytes.size() >> (8 * b));
  return bytes;
}

TEST_F(ContainerPlan, Wave64RewritesItsSizesAndRestoresTheAlignmentOfTheChunksAfterTheData) {
  Bytes fact;
  Little(fact, 8, 8);
  Bytes newFact;
  Little(newFact, 3, 8);
  Bytes after = Wave64Chunk("levl", Bytes(5, 0x22));
  Bytes source = Wave64(
      {Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("fact", fact), Wave64Chunk("data", Audio), after});
  ExpectResult(source, Wave64({Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("fact", newFact),
                               Wave64Chunk("data", KeptAudio), after}));

  // A data chunk that ends the file takes no padding, so that no reader takes it for a frame.
  auto last = [](const Bytes& audio) {
    Bytes chunk = Wave64Chunk("data", audio);
    chunk.resize(24 + audio.size());
    return Wave64({Wave64Chunk("fmt ", PcmFormat()), chunk});
  };
  ExpectResult(last(Audio), last(KeptAudio));
}

// AIFF: a big-endian `COMM` and `SSND`; AIFF-C adds the compression type.
Bytes AiffChunk(const std::string& id, const Bytes& payload, std::uint64_t size) {
  return SizedChunk(id, payload, size, Order::Big);
}

Bytes AiffChunk(const std::string& id, const Bytes& payload) {
  return AiffChunk(id, payload, payload.size());
}

// The 80-bit extended value of 8000.
const Bytes Rate8000{0x40, 0x0B, 0xFA, 0x00, 0, 0, 0, 0, 0, 0};

Bytes Common(std::uint16_t channels, std::uint32_t frames, std::uint16_t bits,
             const std::string& compression) {
  Bytes common;
  Big(common, channels, 2);
  Big(common, frames, 4);
  Big(common, bits, 2);
  Append(common, Rate8000);
  if (!compression.empty()) {
    Text(common, compression);
    Append(common, {4, 'n', 'a', 'm', 'e', 0});  // a name of 4 characters, padded to an even length
  }
  return common;
}

Bytes Sound(std::uint32_t offset, const Bytes& audio) {
  Bytes sound;
  Big(sound, offset, 4);
  Big(sound, 0, 4);
  sound.resize(sound.size() + offset, 0x33);
  Append(sound, audio);
  return sound;
}

Bytes Form(const std::string& type, const std::vector<Bytes>& chunks) {
  Bytes bytes;
  Text(bytes, "FORM");
  Big(bytes, 0, 4);
  Text(bytes, type);
  for (const Bytes& chunk : chunks) Append(bytes, chunk);
  for (std::size_t b = 0; b < 4; ++b)
    bytes[4 + b] = static_cast<std::uint8_t>((bytes.size() - 8) >> (24 - 8 * b));
  return bytes;
}

// Mono frames of a sample format as AIFF-C holds it: the silent values 0, 100, -100, the loud ones.
struct AiffEncoding {
  const char* name;
  std::string compression;  // empty for plain AIFF
  std::uint16_t bits;
  Bytes silent;
  Bytes loud;
};

Bytes AiffFrames(const AiffEncoding& encoding, std::size_t silentBefore, std::size_t loud,
                 std::size_t silentAfter) {
  Bytes bytes;
  for (std::size_t i = 0; i < silentBefore; ++i) Append(bytes, encoding.silent);
  for (std::size_t i = 0; i < loud; ++i) Append(bytes, encoding.loud);
  for (std::size_t i = 0; i < silentAfter; ++i) Append(bytes, encoding.silent);
  return bytes;
}

class AiffEncodings : public ContainerPlan, public ::testing::WithParamInterface<AiffEncoding> {};

// Every compression type, with the sound's offset, a marker chunk and a `COMM` after the sound; COMM's
// frame count and the SSND and FORM sizes are rewritten, with the pad byte of an odd sound.
TEST_P(AiffEncodings, CutEverySilentFrameAndRewriteTheSizes) {
  const AiffEncoding& encoding = GetParam();
  std::string type = encoding.compression.empty() ? "AIFF" : "AIFC";
  Bytes name = AiffChunk("NAME", Bytes{'t', 'a', 'k', 'e', '1'});
  for (bool commonFirst : {true, false}) {
    SCOPED_TRACE(commonFirst ? "COMM first" : "COMM last");
    auto file = [&](std::uint32_t frames, const Bytes& audio) {
      Bytes common = AiffChunk("COMM", Common(1, frames, encoding.bits, encoding.compression));
      Bytes sound = AiffChunk("SSND", Sound(3, audio));
      return commonFirst ? Form(type, {common, name, sound}) : Form(type, {name, sound, common});
    };
    Bytes source = file(9, AiffFrames(encoding, 3, 3, 3));
    testing::Conversion conversion = Run(source);
    ASSERT_TRUE(conversion.plan) << conversion.rejection;
    EXPECT_EQ(conversion.plan->LeadingSamplesRemoved, 3u);
    EXPECT_EQ(conversion.plan->TrailingSamplesRemoved, 3u);
    EXPECT_EQ(conversion.result, file(3, AiffFrames(encoding, 0, 3, 0)));
    EXPECT_EQ(Layout(source).sampleRate, 8000u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compressions, AiffEncodings,
    ::testing::Values(
        AiffEncoding{"Aiff8", "", 8, {0x00}, {0x01}},
        AiffEncoding{"Aiff16", "", 16, {0xFF, 0x9C}, {0x00, 0x65}},
        AiffEncoding{"Aiff24", "", 24, {0x00, 0x64, 0x00}, {0xFF, 0x9B, 0xFF}},
        AiffEncoding{"Aiff12InTwoBytes", "", 12, {0x00, 0x60}, {0x00, 0x70}},
        AiffEncoding{"None32", "NONE", 32, {0x00, 0x64, 0x00, 0x00}, {0x00, 0x64, 0x00, 0x01}},
        AiffEncoding{"Twos16", "twos", 16, {0x00, 0x64}, {0x80, 0x00}},
        AiffEncoding{"Sowt16", "sowt", 16, {0x64, 0x00}, {0x65, 0x00}},
        AiffEncoding{"Sowt24", "sowt", 24, {0x00, 0x64, 0x00}, {0x00, 0x65, 0x00}},
        AiffEncoding{"In24", "in24", 24, {0xFF, 0x9C, 0x00}, {0xFF, 0x9B, 0xFF}},
        AiffEncoding{"In32", "in32", 32, {0x00, 0x00, 0x00, 0x00}, {0x7F, 0, 0, 0}},
        AiffEncoding{"Fl32", "fl32", 32, {0x3B, 0x48, 0x00, 0x00}, {0xBF, 0x80, 0x00, 0x00}},
        AiffEncoding{"FL32", "FL32", 32, {0x00, 0x00, 0x00, 0x00}, {0x3F, 0x80, 0x00, 0x00}},
        AiffEncoding{"Fl64", "fl64", 64, {0, 0, 0, 0, 0, 0, 0, 0}, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0}},
        AiffEncoding{"FL64", "FL64", 64, {0x80, 0, 0, 0, 0, 0, 0, 0}, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        AiffEncoding{"Ulaw", "ulaw", 16, {0xF3}, {0xF2}}, AiffEncoding{"Alaw", "alaw", 16, {0xD0}, {0x53}}),
    [](const ::testing::TestParamInfo<AiffEncoding>& info) { return info.param.name; });

TEST(AiffSampleRate, IsTheExtendedValueRoundedToTheNearestInteger) {
  struct RateCase {
    Bytes extended;
    std::uint32_t rate;
  };
  for (const RateCase& c :
       std::vector<RateCase>{{{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100},
                             {{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}, 48000},
                             {{0x40, 0x0B, 0xFA, 0x04, 0, 0, 0, 0, 0, 0}, 8001},     // 8000.5 rounds up
                             {{0x40, 0x0B, 0xFA, 0x03, 0xFF, 0, 0, 0, 0, 0}, 8000},  // just below 8000.5
                             {{0x3F, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1},           // 0.5
                             {{0x3F, 0xFD, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},           // 0.25
                             {{0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0xFFFFFFFF},
                             {{0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0},     // 2^32 does not fit
                             {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 0},  // negative
                             {{0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0},     // not a number
                             {{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, 0}}) {
    EXPECT_EQ(RoundedSampleRate(c.extended.data()), c.rate) << testing::FieldAt(c.extended, 0);
  }
}

TEST_F(ContainerPlan, EveryReaderSetsTheSampleRate) {
  Bytes riff = Concat({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'},
                       RiffChunk("fmt ", PcmFormat()),
                       RiffChunk("data", Audio)});
  EXPECT_EQ(Layout(riff).sampleRate, 8000u);
  testing::WriteFile(folder / "canonical.wav", testing::MakeWav({{1, 1}}));
  File canonical;
  ASSERT_EQ(canonical.Open(folder / "canonical.wav", FileAccess::Read), 0);
  std::variant<AudioLayout, Rejection> checked = CheckHeader(canonical, LayoutRules::Canonical);
  ASSERT_TRUE(std::holds_alternative<AudioLayout>(checked));
  EXPECT_EQ(std::get<AudioLayout>(checked).sampleRate, 44100u);
  EXPECT_EQ(Layout(Rf64({"RF64", 0, 0, 0, 0}, Audio, {})).sampleRate, 8000u);
  EXPECT_EQ(Layout(Wave64({Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("data", Audio)})).sampleRate, 8000u);
}

// Sample positions follow the cut: the kept frames are [3, 6), so a position below 3 becomes 0, one from 3
// to 6 moves back by 3, and one above 6 becomes 3. Each row is a position and what the result holds.
struct MovedPosition {
  std::uint32_t source;
  std::uint32_t result;
};

const std::vector<MovedPosition> Positions{{0, 0}, {2, 0}, {3, 0}, {4, 1},
                                           {5, 2}, {6, 3}, {7, 3}, {0xFFFFFFFF, 3}};

// A labelled region [start, start + length) keeps what lies within the kept frames, moved with them.
struct MovedRegion {
  std::uint32_t start;
  std::uint32_t length;
  std::uint32_t keptLength;
};

const std::vector<MovedRegion> Regions{{0, 2, 0}, {1, 2, 0}, {1, 3, 1}, {1, 4, 2}, {2, 10, 3},
                                       {3, 3, 3}, {4, 1, 1}, {5, 5, 1}, {6, 2, 0}, {8, 1, 0}};

// A `cue ` chunk of a point at each position of the table, then one for each region; ids count from 1.
Bytes CueChunk(bool moved) {
  Bytes cue;
  Little(cue, Positions.size() + Regions.size(), 4);
  std::uint32_t id = 1;
  auto point = [&](std::uint32_t position) {
    Little(cue, id++, 4);
    Little(cue, position, 4);
    Text(cue, "data");
    Little(cue, 0, 4);
    Little(cue, 0, 4);
    Little(cue, position, 4);
  };
  for (const MovedPosition& p : Positions) point(moved ? p.result : p.source);
  for (const MovedRegion& r : Regions) point(moved ? std::min(std::max(r.start, 3u), 6u) - 3 : r.start);
  return RiffChunk("cue ", cue);
}

// A `smpl` chunk with one loop from each position of the table to the next.
Bytes SamplerChunk(bool moved) {
  Bytes sampler(28, 0x44);
  Little(sampler, Positions.size() - 1, 4);
  Little(sampler, 0, 4);
  for (std::size_t i = 0; i + 1 < Positions.size(); ++i) {
    Little(sampler, i, 4);
    Little(sampler, 0, 4);
    Little(sampler, moved ? Positions[i].result : Positions[i].source, 4);
    Little(sampler, moved ? Positions[i + 1].result : Positions[i + 1].source, 4);
    Little(sampler, 0, 4);
    Little(sampler, 0, 4);
  }
  return RiffChunk("smpl", sampler);
}

// A `LIST`/`adtl` chunk with a label, then a labelled region for each row, then a note.
Bytes AssociatedData(bool moved) {
  Bytes list;
  Text(list, "adtl");
  Append(list, RiffChunk("labl", Bytes{1, 0, 0, 0, 'a', 0}));
  std::uint32_t id = static_cast<std::uint32_t>(Positions.size()) + 1;
  for (const MovedRegion& r : Regions) {
    Bytes region;
    Little(region, id++, 4);
    Little(region, moved ? r.keptLength : r.length, 4);
    Text(region, "rgn ");
    Little(region, 0, 8);
    Text(region, "x");
    Append(list, RiffChunk("ltxt", region));
  }
  Append(list, RiffChunk("note", Bytes{2, 0, 0, 0, 'n', 0}));
  return RiffChunk("LIST", list);
}

Bytes RiffWithMarkers(bool moved, bool cueFirst) {
  Bytes fact;
  Little(fact, moved ? 3 : 8, 4);
  Bytes bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Append(bytes, RiffChunk("fmt ", PcmFormat()));
  if (cueFirst) Append(bytes, CueChunk(moved));
  Append(bytes, RiffChunk("fact", fact));
  Append(bytes, AssociatedData(moved));
  Append(bytes, RiffChunk("data", moved ? KeptAudio : Audio));
  Append(bytes, SamplerChunk(moved));
  if (!cueFirst) Append(bytes, CueChunk(moved));
  Append(bytes, RiffChunk("iXML", Bytes{'<', 'c', 'u', 'e', ' ', '3', '/', '>'}));
  for (std::size_t b = 0; b < 4; ++b) bytes[4 + b] = static_cast<std::uint8_t>((bytes.size() - 8) >> (8 * b));
  return bytes;
}

// Cue points, loops and regions before the audio and after it, with the cue points on either side of the
// regions that name them; chunks the mode does not know, iXML among them, are copied as they are.
TEST_F(ContainerPlan, SamplePositionsFollowTheCut) {
  for (bool cueFirst : {true, false}) {
    SCOPED_TRACE(cueFirst ? "cue before the regions" : "cue after them");
    ExpectResult(RiffWithMarkers(false, cueFirst), RiffWithMarkers(true, cueFirst));
  }
}

TEST_F(ContainerPlan, Rf64AndWave64MoveTheirCuePointsToo) {
  Bytes rf64 = Rf64({"RF64", 0, Audio.size(), 0, 8}, Audio, {});
  Append(rf64, CueChunk(false));
  Bytes rf64Result = Rf64({"RF64", rf64.size() - 5 * 2 - 8, KeptAudio.size(), 3, 3}, KeptAudio, {});
  Append(rf64Result, CueChunk(true));
  ExpectResult(rf64, rf64Result);

  Bytes cue = CueChunk(false);
  Bytes movedCue = CueChunk(true);
  auto payload = [](const Bytes& chunk) { return Bytes(chunk.begin() + 8, chunk.end()); };
  ExpectResult(Wave64({Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("data", Audio),
                       Wave64Chunk("cue ", payload(cue))}),
               Wave64({Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("data", KeptAudio),
                       Wave64Chunk("cue ", payload(movedCue))}));
}

// AIFF's markers: an id, a position and a name of any length, padded to an even length.
Bytes MarkerChunk(bool moved) {
  Bytes markers;
  Big(markers, Positions.size(), 2);
  std::uint16_t id = 1;
  for (const MovedPosition& p : Positions) {
    Big(markers, id, 2);
    Big(markers, moved ? p.result : p.source, 4);
    std::string name(id++ % 3, 'm');
    markers.push_back(static_cast<std::uint8_t>(name.size()));
    Text(markers, name);
    if (name.size() % 2 == 0) markers.push_back(0);
  }
  return AiffChunk("MARK", markers);
}

TEST_F(ContainerPlan, AiffMarkersFollowTheCut) {
  auto file = [](bool moved) {
    Bytes audio;
    for (std::int16_t value : {0, 100, -100, 101, 5000, -101, 0, 1})
      Big(audio, static_cast<std::uint16_t>(value), 2);
    if (moved) audio = Bytes(audio.begin() + 6, audio.begin() + 12);
    return Form("AIFF", {MarkerChunk(moved), AiffChunk("COMM", Common(1, moved ? 3 : 8, 16, "")),
                         AiffChunk("SSND", Sound(0, audio)), MarkerChunk(moved)});
  };
  ExpectResult(file(false), file(true));

  // Only the first COMM counts, here the first after the sound; a second one is copied as it is.
  auto commonAfter = [](bool moved) {
    Bytes audio;
    for (std::int16_t value : {0, 100, -100, 101, 5000, -101, 0, 1})
      Big(audio, static_cast<std::uint16_t>(value), 2);
    if (moved) audio = Bytes(audio.begin() + 6, audio.begin() + 12);
    return Form("AIFF",
                {AiffChunk("SSND", Sound(0, audio)), AiffChunk("COMM", Common(1, moved ? 3 : 8, 16, "")),
                 MarkerChunk(moved), AiffChunk("COMM", Common(1, 8, 16, ""))});
  };
  ExpectResult(commonAfter(false), commonAfter(true));
}

struct RejectionCase {
  const char* name;
  Bytes source;
  std::string reason;
};

class ContainerRejection : public ContainerPlan, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(ContainerRejection, NamesWhatDoesNotFit) {
  testing::Conversion conversion = Run(GetParam().source);
  EXPECT_FALSE(conversion.plan);
  EXPECT_EQ(conversion.rejection, GetParam().reason);
}

std::vector<RejectionCase> Rejections() {
  Bytes rf64 = Rf64({"RF64", 0, 0, 0, 0}, Audio, {});
  Bytes shortDs64 = Concat({{'R', 'F', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                            RiffChunk("ds64", Bytes(27, 0)),
                            RiffChunk("fmt ", PcmFormat()),
                            RiffChunk("data", Audio)});
  Bytes noDs64 = Concat({{'B', 'W', '6', '4', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'},
                         RiffChunk("fmt ", PcmFormat()),
                         RiffChunk("data", Audio)});
  Bytes notWave = rf64;
  notWave[8] = 'w';
  Bytes wave64 = Wave64({Wave64Chunk("fmt ", PcmFormat()), Wave64Chunk("data", Audio)});
  Bytes wave64NotWave = wave64;
  wave64NotWave[24] = 'W';
  Bytes common = AiffChunk("COMM", Common(1, 8, 16, ""));
  Bytes sound = AiffChunk("SSND", Sound(0, Audio));
  auto compressed = [&](const std::string& type) {
    return Form("AIFC", {AiffChunk("COMM", Common(1, 8, 16, type)), sound});
  };
  return {
      {"Rf64ShortDs64", shortDs64, "No \"ds64\" chunk"},
      {"Bw64WithoutDs64", noDs64, "No \"ds64\" chunk"},
      {"Rf64CutInDs64", testing::Slice(rf64, 0, 40), "No \"ds64\" chunk"},
      {"Rf64NotWave", notWave, "No \"WAVE\" identifier"},
      {"Rf64NoData", Concat({testing::Slice(rf64, 0, 12 + 8 + 28 + 3 * 12), RiffChunk("fmt ", PcmFormat())}),
       "No \"data\" chunk"},
      {"Wave64NotWave", wave64NotWave, "No \"WAVE\" identifier"},
      {"Wave64CutInTheHeader", testing::Slice(wave64, 0, 30), "No \"WAVE\" identifier"},
      {"Wave64NoFormat", Wave64({Wave64Chunk("data", Audio)}), "No \"fmt \" chunk"},
      {"Wave64NoData", Wave64({Wave64Chunk("fmt ", PcmFormat())}), "No \"data\" chunk"},
      {"Wave64SizeBelowItsHeader", Concat({testing::Slice(wave64, 0, 40), Wave64Guid("fmt "), Bytes(8, 0)}),
       "No \"fmt \" chunk"},
      {"Wave64GuidOfRiffOnly", testing::Slice(wave64, 0, 16), "No \"WAVE\" identifier"},
      {"FormNotAiff", Form("8SVX", {common, sound}), "No \"AIFF\" identifier"},
      {"AiffNoCommon", Form("AIFF", {sound}), "No \"COMM\" chunk"},
      {"AiffNoSound", Form("AIFF", {common}), "No \"SSND\" chunk"},
      {"AiffNoChunks", Form("AIFF", {}), "No \"COMM\" chunk"},
      {"AiffChunkPastTheEnd", Form("AIFF", {common, AiffChunk("NAME", Bytes(2, 0), 99)}),
       "No \"SSND\" chunk"},
      {"AiffSoundTooShort", Form("AIFF", {common, AiffChunk("SSND", Bytes(6, 0))}), "No \"SSND\" chunk"},
      {"AiffCommonTooShort", Form("AIFF", {AiffChunk("COMM", Bytes(16, 0)), sound}),
       "Unsupported sample format"},
      {"AiffNoChannels", Form("AIFF", {AiffChunk("COMM", Common(0, 8, 16, "")), sound}),
       "Unsupported sample format"},
      {"Aiff40Bits", Form("AIFF", {AiffChunk("COMM", Common(1, 8, 40, "")), sound}),
       "Unsupported sample format"},
      {"AifcIma4", compressed("ima4"), "Not a PCM or float format"},
      {"AifcMace", compressed("MAC3"), "Not a PCM or float format"},
      {"AifcWithoutCompressionType", Form("AIFC", {common, sound}), "Unsupported sample format"},
  };
}

INSTANTIATE_TEST_SUITE_P(Header, ContainerRejection, ::testing::ValuesIn(Rejections()),
                         [](const ::testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tarvel
