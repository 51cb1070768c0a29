#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ByteFields.h"
#include "PlannedConversion.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::Concat;

void Append(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// A chunk as it stands in a file: its id, its size field (the payload's length unless told otherwise), its
// payload, and the pad byte after an odd size unless it is left out.
struct Chunk {
  std::string id;
  Bytes payload;
  std::optional<std::uint32_t> size = std::nullopt;
  bool padded = true;
};

Bytes ChunkBytes(const Chunk& chunk) {
  Bytes bytes(chunk.id.begin(), chunk.id.end());
  std::uint32_t size = chunk.size.value_or(static_cast<std::uint32_t>(chunk.payload.size()));
  Append(bytes, size, 4);
  Append(bytes, chunk.payload);
  if (chunk.padded && size % 2 == 1 && size == chunk.payload.size()) bytes.push_back(0);
  return bytes;
}

// A RIFF file of these chunks, with a RIFF size that need not be true: it is never trusted.
Bytes Riff(const std::vector<Chunk>& chunks, std::uint32_t riffSize = 0xDEADBEEF) {
  Bytes bytes{'R', 'I', 'F', 'F'};
  Append(bytes, riffSize, 4);
  Append(bytes, Bytes{'W', 'A', 'V', 'E'});
  for (const Chunk& chunk : chunks) Append(bytes, ChunkBytes(chunk));
  return bytes;
}

// How the samples of a test file are stored, with a silent and a loud sample at threshold 100.
struct Encoding {
  const char* name;
  std::uint16_t tag;  // 1, 3 or 0xFFFE
  std::uint16_t subTag;
  std::uint16_t bits;
  Bytes silent;
  Bytes loud;
};

Bytes Guid(std::uint16_t subTag) {
  Bytes guid;
  Append(guid, subTag, 4);
  Append(guid, Bytes{0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  return guid;
}

Chunk Format(const Encoding& encoding, std::uint16_t channels) {
  Bytes payload;
  std::uint16_t blockAlign = static_cast<std::uint16_t>(channels * encoding.bits / 8);
  Append(payload, encoding.tag, 2);
  Append(payload, channels, 2);
  Append(payload, 48000, 4);
  Append(payload, 48000u * blockAlign, 4);
  Append(payload, blockAlign, 2);
  Append(payload, encoding.bits, 2);
  if (encoding.tag == 0xFFFE) {
    Append(payload, 22, 2);
    Append(payload, encoding.bits, 2);
    Append(payload, 0, 4);
    Append(payload, Guid(encoding.subTag));
  }
  return {"fmt ", payload};
}

Bytes Float32(float value) {
  Bytes bytes;
  Append(bytes, std::bit_cast<std::uint32_t>(value), 4);
  return bytes;
}

Bytes Float64(double value) {
  Bytes bytes;
  Append(bytes, std::bit_cast<std::uint64_t>(value), 8);
  return bytes;
}

Bytes Int(std::int64_t value, std::size_t width) {
  Bytes bytes;
  Append(bytes, static_cast<std::uint64_t>(value), width);
  return bytes;
}

// Silent samples lie at the edge of the threshold, loud ones just past it.
const std::vector<Encoding> Encodings = {
    {"Unsigned8", 1, 0, 8, {128}, {127}},
    {"Signed16", 1, 0, 16, Int(-100, 2), Int(101, 2)},
    {"Signed24", 1, 0, 24, Int(25600, 3), Int(-25601, 3)},
    {"Signed32", 1, 0, 32, Int(-6553600, 4), Int(6553601, 4)},
    {"Float32", 3, 0, 32, Float32(100.0f / 32768), Float32(-101.0f / 32768)},
    {"Float64", 3, 0, 64, Float64(-100.0 / 32768), Float64(std::nan(""))},
    {"Extensible24", 0xFFFE, 1, 24, Int(0, 3), Int(0x7FFFFF, 3)},
    {"ExtensibleFloat32", 0xFFFE, 3, 32, Float32(0.0f), Float32(1.0f)},
    // G.711 by its decoded value: mu-law 0xF3 is 96 and 0xF2 104; A-law 0xD0 is 88 and 0x53 -104.
    {"MuLaw", 7, 0, 8, {0xF3}, {0xF2}},
    {"ALaw", 6, 0, 8, {0xD0}, {0x53}},
    {"ExtensibleMuLaw", 0xFFFE, 7, 8, {0xFF}, {0x80}},
    {"ExtensibleALaw", 0xFFFE, 6, 8, {0xD5}, {0xAA}},
};

constexpr std::int32_t Threshold = 100;

// Frames of `channels` samples; a frame is loud when any one of its samples is, here the last.
Bytes Frames(const Encoding& encoding, std::uint16_t channels, std::size_t count, bool loud) {
  Bytes bytes;
  for (std::size_t frame = 0; frame < count; ++frame) {
    for (std::uint16_t channel = 0; channel < channels; ++channel) {
      Append(bytes, loud && channel + 1 == channels ? encoding.loud : encoding.silent);
    }
  }
  return bytes;
}

// Fixes the RIFF size of an expected result, as the size fix-up does.
Bytes WithRiffSize(Bytes bytes) {
  for (std::size_t i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>((bytes.size() - 8) >> (8 * i));
  return bytes;
}

class AnyWavPlan : public ::testing::Test {
 protected:
  testing::Conversion Run(const Bytes& source, std::int32_t threshold = Threshold) {
    return testing::Convert(folder / "take.wav", folder / "result.wav", source, LayoutRules::AnyWav,
                            threshold);
  }

  // Runs an accepted source and checks its counts and its result.
  void ExpectTrim(const Bytes& source, std::uint64_t leading, std::uint64_t trailing, const Bytes& result) {
    testing::Conversion conversion = Run(source);
    ASSERT_TRUE(conversion.plan) << conversion.rejection;
    EXPECT_EQ(conversion.plan->LeadingSamplesRemoved, leading);
    EXPECT_EQ(conversion.plan->TrailingSamplesRemoved, trailing);
    EXPECT_EQ(conversion.result, result);
    EXPECT_EQ(testing::FieldAt(conversion.result, 4), conversion.result.size() - 8);
  }

  testing::TempFolder folder;
};

class SampleLayouts : public AnyWavPlan,
                      public ::testing::WithParamInterface<std::tuple<Encoding, std::uint16_t>> {};

// Every format, in one, two and six channels: silent frames cut at both ends, the loud ones kept byte for
// byte, and a frame loud when only its last channel is.
TEST_P(SampleLayouts, CutEverySilentFrameAtBothEnds) {
  const auto& [encoding, channels] = GetParam();
  Chunk format = Format(encoding, channels);
  Bytes loud = Frames(encoding, channels, 2, true);
  Bytes data = Frames(encoding, channels, 3, false);
  Append(data, loud);
  Append(data, Frames(encoding, channels, 4, false));
  Bytes source = Riff({format, {"data", data}});
  testing::Conversion conversion = Run(source);
  ASSERT_TRUE(conversion.plan) << conversion.rejection;
  EXPECT_EQ(conversion.plan->channels, channels);
  ExpectTrim(source, 3, 4, WithRiffSize(Riff({format, {"data", loud}})));
}

INSTANTIATE_TEST_SUITE_P(Formats, SampleLayouts,
                         ::testing::Combine(::testing::ValuesIn(Encodings), ::testing::Values(1, 2, 6)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "Channels";
                         });

// The tests below are 16-bit stereo: frames of 4 bytes.
const Encoding& Stereo16 = Encodings[1];
const Chunk Stereo16Format = Format(Stereo16, 2);
Bytes Silent(std::size_t count) { return Frames(Stereo16, 2, count, false); }
Bytes Loud(std::size_t count) { return Frames(Stereo16, 2, count, true); }

TEST_F(AnyWavPlan, KeepsEveryChunkAroundTheAudioByteForByte) {
  Chunk junk{"JUNK", Bytes(5, 0x11)};  // odd: a pad byte follows
  Chunk list{"LIST", Bytes{'I', 'N', 'F', 'O', 'I', 'N', 'A', 'M', 2, 0, 0, 0, 'x', 0}};
  Chunk empty{"zero", {}};
  Chunk cue{"cue ", Bytes(24, 0x22)};
  Chunk id3{"id3 ", Bytes(7, 0x33)};
  Bytes source =
      Riff({junk, Stereo16Format, list, empty, {"data", Concat({Silent(2), Loud(3), Silent(1)})}, cue, id3});
  ExpectTrim(source, 2, 1,
             WithRiffSize(Riff({junk, Stereo16Format, list, empty, {"data", Loud(3)}, cue, id3})));
}

// A fact chunk carries the new frame count; a bext chunk's time reference moves on by the frames cut at
// the start, so that the kept audio keeps its time; a bext chunk too short to hold one is left alone.
TEST_F(AnyWavPlan, RewritesTheFrameCountAndTheTimeReference) {
  Bytes fact;
  Append(fact, 9, 4);
  Bytes bext(346, 0x44);
  for (std::size_t i = 0; i < 8; ++i)
    bext[338 + i] = static_cast<std::uint8_t>(std::uint64_t{0xFFFFFFFFFFFFFFF0} >> (8 * i));
  Bytes longBext = Concat({bext, Bytes(10, 0x55)});
  Bytes shortBext(345, 0x66);
  Bytes source = Riff({Stereo16Format,
                       {"fact", fact},
                       {"bext", bext},
                       {"bext", longBext},
                       {"bext", shortBext},
                       {"data", Concat({Silent(20), Loud(3), Silent(1)})}});

  Bytes newFact;
  Append(newFact, 3, 4);
  Bytes movedBext = bext;
  for (std::size_t i = 0; i < 8; ++i)
    movedBext[338 + i] = static_cast<std::uint8_t>(std::uint64_t{4} >> (8 * i));
  Bytes movedLongBext = Concat({movedBext, Bytes(10, 0x55)});
  ExpectTrim(source, 20, 1,
             WithRiffSize(Riff({Stereo16Format,
                                {"fact", newFact},
                                {"bext", movedBext},
                                {"bext", movedLongBext},
                                {"bext", shortBext},
                                {"data", Loud(3)}})));
}

// The data size is read: the bytes after it belong to the chunks that follow, even where they would
// pass for audio. An odd size has its pad byte skipped, and the result's data chunk gets one of its own.
TEST_F(AnyWavPlan, ReadsTheDataSizeAndItsPadByte) {
  Encoding mono8 = Encodings[0];
  Chunk format = Format(mono8, 1);
  Bytes data{128, 128, 0, 0, 0, 128};
  Chunk after{"LIST", Bytes(4, 128)};
  Bytes source = Riff({format, {"data", Concat({data, {128}})}, after});  // seven bytes: a pad byte follows
  ExpectTrim(source, 2, 2, WithRiffSize(Riff({format, {"data", Bytes{0, 0, 0}}, after})));
}

// A data size past the end of the file, as a streaming writer leaves it or a file cut short has it:
// the data runs to the end of the file, where a part-frame is dropped.
TEST_F(AnyWavPlan, TakesTheDataToTheEndOfTheFileWhereItsSizeRunsPast) {
  for (std::uint32_t placeholder : {0xFFFFFFFFu, 0x7FFFF000u, 27u}) {
    SCOPED_TRACE(placeholder);
    Bytes data = Concat({Silent(1), Loud(2), Silent(2), {0x01, 0x02, 0x03}});
    Bytes source = Riff({Stereo16Format, {"data", data, placeholder}});
    ExpectTrim(source, 1, 2, WithRiffSize(Riff({Stereo16Format, {"data", Loud(2)}})));
  }
}

TEST_F(AnyWavPlan, DropsAPartFrameInsideTheDataChunk) {
  Chunk after{"LIST", Bytes(4, 0x77)};
  Bytes source = Riff({Stereo16Format, {"data", Concat({Loud(2), Silent(1), {0x09, 0x09}})}, after});
  ExpectTrim(source, 0, 1, WithRiffSize(Riff({Stereo16Format, {"data", Loud(2)}, after})));
}

TEST_F(AnyWavPlan, AllSilentLeavesAnEmptyDataChunkAndCountsEveryFrameAsLeading) {
  Chunk after{"LIST", Bytes(4, 0x77)};
  Bytes source = Riff({Stereo16Format, {"data", Silent(100000)}, after});
  ExpectTrim(source, 100000, 0, WithRiffSize(Riff({Stereo16Format, {"data", {}}, after})));
}

// No search window: silence longer than any buffer is cut at both ends.
TEST_F(AnyWavPlan, CutsSilenceOfAnyLengthAtBothEnds) {
  Bytes source = Riff({Stereo16Format, {"data", Concat({Silent(700001), Loud(5), Silent(900003)})}});
  ExpectTrim(source, 700001, 900003, WithRiffSize(Riff({Stereo16Format, {"data", Loud(5)}})));
}

struct RejectionCase {
  const char* name;
  Bytes source;
  std::string reason;
};

class AnyWavRejection : public AnyWavPlan, public ::testing::WithParamInterface<RejectionCase> {};

TEST_P(AnyWavRejection, NamesWhatDoesNotFit) {
  testing::Conversion conversion = Run(GetParam().source);
  EXPECT_FALSE(conversion.plan);
  EXPECT_EQ(conversion.rejection, GetParam().reason);
}

Chunk FormatWith(std::size_t at, Bytes field) {
  Chunk format = Stereo16Format;
  std::copy(field.begin(), field.end(), format.payload.begin() + static_cast<std::ptrdiff_t>(at));
  return format;
}

Chunk Extensible(std::size_t size, std::uint16_t subTag) {
  Chunk format = Format(Encodings[6], 2);
  format.payload.resize(size);
  if (size >= 40) std::copy_n(Guid(subTag).begin(), 16, format.payload.begin() + 24);
  return format;
}

const Chunk Data{"data", Loud(1)};

std::vector<RejectionCase> Rejections() {
  Bytes wav = Riff({Stereo16Format, Data});
  Bytes notWave = wav;
  notWave[8] = 'w';
  return {
      {"Empty", {}, "No \"RIFF\" identifier"},
      {"Rifx", Concat({{'R', 'I', 'F', 'X'}, testing::Slice(wav, 4, wav.size() - 4)}),
       "No \"RIFF\" identifier"},
      {"CutInFormType", testing::Slice(wav, 0, 10), "No \"WAVE\" identifier"},
      {"NotWave", notWave, "No \"WAVE\" identifier"},
      {"NoChunks", testing::Slice(wav, 0, 12), "No \"fmt \" chunk"},
      {"DataBeforeFormat", Riff({Data, Stereo16Format}), "No \"fmt \" chunk"},
      {"NoDataChunk", Riff({Stereo16Format, {"LIST", Bytes(4, 0)}}), "No \"data\" chunk"},
      {"CutInAChunkHeader", testing::Slice(Riff({Stereo16Format, Data}), 0, 12 + 24 + 5),
       "No \"data\" chunk"},
      {"ChunkPastTheEndBeforeFormat", Riff({{"JUNK", Bytes(4, 0), 5}, Stereo16Format, Data}),
       "No \"fmt \" chunk"},
      {"ChunkPastTheEndAfterFormat", Riff({Stereo16Format, {"LIST", Bytes(4, 0), 0xFFFFFFFF}}),
       "No \"data\" chunk"},
      {"FormatPastTheEnd", Riff({{"fmt ", Stereo16Format.payload, 17}}), "No \"fmt \" chunk"},
      {"MissingPadByte", Riff({Stereo16Format, {"JUNK", Bytes(3, 0), std::nullopt, false}, Data}),
       "No \"data\" chunk"},
      {"ShortFormat", Riff({{"fmt ", Bytes(15, 1)}, Data}), "Unsupported sample format"},
      {"Adpcm", Riff({FormatWith(0, Int(2, 2)), Data}), "Not a PCM or float format"},
      {"ExtensibleOf39", Riff({Extensible(39, 1), Data}), "Not a PCM or float format"},
      {"ExtensibleOfOtherSubFormat", Riff({Extensible(40, 2), Data}), "Not a PCM or float format"},
      {"NoChannels", Riff({FormatWith(2, Int(0, 2)), Data}), "Unsupported sample format"},
      {"TwelveBits", Riff({FormatWith(14, Int(12, 2)), Data}), "Unsupported sample format"},
      {"SixteenBitFloat", Riff({FormatWith(0, Int(3, 2)), Data}), "Unsupported sample format"},
      {"SixteenBitMuLaw", Riff({FormatWith(0, Int(7, 2)), Data}), "Unsupported sample format"},
      {"SixteenBitALaw", Riff({FormatWith(0, Int(6, 2)), Data}), "Unsupported sample format"},
      {"G722", Riff({FormatWith(0, Int(0x65, 2)), Data}), "Not a PCM or float format"},
      {"WrongBlockAlign", Riff({FormatWith(12, Int(6, 2)), Data}), "Unsupported sample format"},
      {"BadFormatBeforeMissingData", Riff({FormatWith(0, Int(2, 2))}), "Not a PCM or float format"},
  };
}

INSTANTIATE_TEST_SUITE_P(Header, AnyWavRejection, ::testing::ValuesIn(Rejections()),
                         [](const ::testing::TestParamInfo<RejectionCase>& info) { return info.param.name; });

// The first format chunk counts; a later one is an ordinary chunk, copied as it is.
TEST_F(AnyWavPlan, ReadsTheFirstFormatChunk) {
  Chunk second = FormatWith(0, Int(2, 2));
  Bytes source = Riff({Stereo16Format, second, {"data", Concat({Silent(1), Loud(1)})}});
  ExpectTrim(source, 1, 0, WithRiffSize(Riff({Stereo16Format, second, {"data", Loud(1)}})));
}

}  // namespace
}  // namespace tarvel
