// The pad that lets a result share its source's blocks (--reflink): for each container its size, the
// frames kept where the container cannot take the distance, and the result read back by the any-file rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <variant>

#include "ByteFields.h"
#include "ConversionPlan.h"
#include "File.h"
#include "HeaderCheck.h"
#include "ResultCopy.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using testing::Append;
using testing::Big;
using testing::Bytes;
using testing::Little;
using testing::Text;
using testing::Wave64Guid;

// Every source holds this many loud frames; both tests expect exactly these, plus the frames kept
// for the pad, to survive in the result.
constexpr std::size_t LoudFrames = 3000;
// The silent tail each source ends with; a padded plan must still cut all of it, so the pad
// changes only the leading cut.
constexpr std::size_t TrailingFrames = 5;

// `leading` silent frames, loud ones (every byte 0x40, loud in either byte order) and a few silent ones;
// silence is 0x80 in unsigned 8-bit samples.
Bytes Audio(std::size_t frameSize, std::size_t leading, std::uint8_t silence = 0) {
  // The buffer starts as silence and its middle is then overwritten: a 6-byte frame with 1000
  // leading frames gives (1000 + 3000 + 5) * 6 = 24030 bytes, loud from byte 6000 to 24000.
  Bytes audio((leading + LoudFrames + TrailingFrames) * frameSize, silence);
  std::fill_n(audio.begin() + static_cast<std::ptrdiff_t>(leading * frameSize), LoudFrames * frameSize, 0x40);
  return audio;
}

// The 16-byte PCM format body shared by the RIFF, RF64 and Wave64 sources: format tag 1, channels,
// 8000 Hz, and a byte rate and block align derived from these, so stereo 24-bit gives 48000 bytes
// a second and 6-byte frames.
Bytes PcmFormat(std::uint16_t channels, std::uint16_t bits) {
  Bytes format;
  Little(format, 1, 2);
  Little(format, channels, 2);
  Little(format, 8000, 4);
  Little(format, 8000u * channels * bits / 8, 4);
  Little(format, channels * bits / 8, 2);
  Little(format, bits, 2);
  return format;
}

Bytes Riff(std::uint16_t channels, std::uint16_t bits, const Bytes& audio) {
  Bytes bytes;
  Text(bytes, "RIFF");
  // The RIFF size counts "WAVE" (4), the fmt chunk with its header (24), the data header (8), the
  // audio and its pad byte.
  Little(bytes, 4 + 24 + 8 + audio.size() + audio.size() % 2, 4);
  Text(bytes, "WAVE");
  Text(bytes, "fmt ");
  Little(bytes, 16, 4);
  Append(bytes, PcmFormat(channels, bits));
  Text(bytes, "data");
  Little(bytes, audio.size(), 4);
  Append(bytes, audio);
  // RIFF chunks keep even sizes, so odd audio, as from 24-bit mono with an odd frame count, takes
  // a trailing zero.
  if (audio.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

// RF64: every 32-bit size 0xFFFFFFFF, ds64 holding the RIFF size, the data size and the frame count.
Bytes Rf64(std::uint16_t channels, std::uint16_t bits, const Bytes& audio) {
  Bytes bytes;
  Text(bytes, "RF64");
  // The real sizes live in ds64, and each 32-bit size field holds 0xFFFFFFFF in their place.
  Little(bytes, 0xFFFFFFFF, 4);
  Text(bytes, "WAVE");
  Text(bytes, "ds64");
  // Three 8-byte fields and a 4-byte table length make the 28-byte ds64 body.
  Little(bytes, 28, 4);
  // As for RIFF, with 36 more bytes for the ds64 chunk and its header.
  Little(bytes, 4 + 36 + 24 + 8 + audio.size() + audio.size() % 2, 8);
  Little(bytes, audio.size(), 8);
  Little(bytes, audio.size() / (channels * bits / 8), 8);
  // A table length of zero: no further 64-bit chunk sizes follow.
  Little(bytes, 0, 4);
  Text(bytes, "fmt ");
  Little(bytes, 16, 4);
  Append(bytes, PcmFormat(channels, bits));
  Text(bytes, "data");
  Little(bytes, 0xFFFFFFFF, 4);
  Append(bytes, audio);
  if (audio.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

Bytes Wave64(std::uint16_t channels, std::uint16_t bits, const Bytes& audio) {
  Bytes bytes = Wave64Guid("riff");
  // Wave64 sizes include their own chunk header: 40 for the riff header and wave id, 40 for the
  // fmt chunk with its 16-byte body, and 24 for the data header; no pad byte is added here.
  Little(bytes, 40 + 40 + 24 + audio.size(), 8);
  Append(bytes, Wave64Guid("wave"));
  Append(bytes, Wave64Guid("fmt "));
  Little(bytes, 40, 8);
  Append(bytes, PcmFormat(channels, bits));
  Append(bytes, Wave64Guid("data"));
  // The data chunk's size likewise counts its 24-byte header.
  Little(bytes, 24 + audio.size(), 8);
  Append(bytes, audio);
  return bytes;
}

Bytes Aiff(std::uint16_t channels, std::uint16_t bits, const Bytes& audio) {
  Bytes bytes;
  Text(bytes, "FORM");
  // The FORM size counts "AIFF" (4), the COMM chunk with its header (26), the SSND header with its
  // offset and block size (16), the audio and a pad byte.
  Big(bytes, 4 + 26 + 16 + audio.size() + audio.size() % 2, 4);
  Text(bytes, "AIFF");
  Text(bytes, "COMM");
  Big(bytes, 18, 4);
  Big(bytes, channels, 2);
  // AIFF stores the frame count: audio bytes divided by the frame size.
  Big(bytes, audio.size() / (channels * bits / 8), 4);
  Big(bytes, bits, 2);
  Append(bytes, Bytes{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0});  // 8000 Hz
  Text(bytes, "SSND");
  // SSND's size covers the 8 bytes of offset and block size ahead of the samples.
  Big(bytes, 8 + audio.size(), 4);
  Big(bytes, 0, 8);  // offset and block size
  Append(bytes, audio);
  if (audio.size() % 2 != 0) bytes.push_back(0);
  return bytes;
}

enum class Kind { Riff, Rf64, Wave64, Aiff };

// One source layout and what the padded conversion must reach for it; AIFF's head size is 0
// because its pad sits in SSND's offset field and needs no chunk header.
struct PadCase {
  const char* name;
  Kind kind;
  std::uint16_t channels;
  std::uint16_t bits;
  std::size_t leading;     // silent frames in front
  std::size_t extra;       // of them, kept so that the container can take the pad
  std::uint64_t headSize;  // the pad's least size, its chunk header
};

// The first kept byte lies `leading * frame size` bytes further into the source than into an unpadded
// result; the pad takes that distance modulo 4096, with a block more where a chunk header would not fit.
const PadCase PadCases[] = {
    {"RIFF 24-bit stereo", Kind::Riff, 2, 24, 1000, 0, 8},
    {"RIFF 16-bit mono, a distance of 2 takes a block more", Kind::Riff, 1, 16, 1, 0, 8},
    {"RIFF 24-bit mono, an odd distance keeps a frame", Kind::Riff, 1, 24, 1001, 1, 8},
    {"RIFF 8-bit mono, an odd distance keeps a frame", Kind::Riff, 1, 8, 4097, 1, 8},
    {"RIFF 16-bit stereo, a block apart needs no pad", Kind::Riff, 2, 16, 1024, 0, 8},
    {"RF64 24-bit mono, an odd distance keeps a frame", Kind::Rf64, 1, 24, 1001, 1, 8},
    {"Wave64 24-bit stereo, 6006 bytes keeps a frame", Kind::Wave64, 2, 24, 1001, 1, 24},
    {"Wave64 24-bit stereo, 6018 bytes keeps three", Kind::Wave64, 2, 24, 1003, 3, 24},
    {"Wave64 16-bit stereo, 8 bytes takes a block more", Kind::Wave64, 2, 16, 2, 0, 24},
    {"Wave64 24-bit mono", Kind::Wave64, 1, 24, 1000, 0, 24},
    {"AIFF 24-bit mono, any distance", Kind::Aiff, 1, 24, 1001, 0, 0},
    {"AIFF 16-bit stereo", Kind::Aiff, 2, 16, 777, 0, 0},
};

class SharingPad : public ::testing::TestWithParam<PadCase> {
 protected:
  Bytes Source() const {
    const PadCase& c = GetParam();
    // The frame size in bytes comes from channels and bits; 8-bit sources use 0x80 as silence
    // because WAV stores 8-bit samples unsigned.
    Bytes audio = Audio(static_cast<std::size_t>(c.channels) * c.bits / 8, c.leading, c.bits == 8 ? 0x80 : 0);
    switch (c.kind) {
      case Kind::Riff:
        return Riff(c.channels, c.bits, audio);
      case Kind::Rf64:
        return Rf64(c.channels, c.bits, audio);
      case Kind::Wave64:
        return Wave64(c.channels, c.bits, audio);
      case Kind::Aiff:
        break;
    }
    // Aiff breaks out of the switch to reach this return, so every path returns a value.
    return Aiff(c.channels, c.bits, audio);
  }

  // Plans `path` by the any-file rules and writes its result to `resultPath`.
  ConversionPlan Convert(const std::string& path, const std::string& resultPath, Reflink reflink) {
    File input;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only return from void functions;
    // a failed plan still ends the test, because std::get throws on the wrong alternative.
    EXPECT_EQ(input.Open(path, FileAccess::Read), 0);
    std::variant<ConversionPlan, Rejection> planned =
        PlanConversion(input, LayoutRules::AnyWav, CutRules{}, buffer.get(), reflink);
    EXPECT_TRUE(std::holds_alternative<ConversionPlan>(planned));
    ConversionPlan plan = std::get<ConversionPlan>(planned);
    File output;
    EXPECT_EQ(output.Create(resultPath, input), 0);
    // The plan's reflink setting decides whether the written result carries a pad.
    WriteResult(input, plan, output, buffer.get());
    output.Close();
    return plan;
  }

  // Reads a file's header back by the any-file rules, giving its container, frame size, and the
  // positions of its data header, data and data end.
  AudioLayout Layout(const std::string& path) {
    File file;
    EXPECT_EQ(file.Open(path, FileAccess::Read), 0);
    std::variant<AudioLayout, Rejection> checked = CheckHeader(file, LayoutRules::AnyWav);
    EXPECT_TRUE(std::holds_alternative<AudioLayout>(checked));
    return std::get<AudioLayout>(checked);
  }

  // A fresh folder for each test, holding the source and every result.
  testing::TempFolder folder;
  WorkBuffer buffer = AllocateWorkBuffer();
};

TEST_P(SharingPad, PutsTheFirstKeptByteAtItsOffsetWithinABlock) {
  const PadCase& c = GetParam();
  Bytes source = Source();
  testing::WriteFile(folder / "take", source);
  // The same source is converted without and with the pad, so the two results can be compared.
  ConversionPlan plain = Convert(folder / "take", folder / "plain", Reflink::Never);
  ConversionPlan padded = Convert(folder / "take", folder / "padded", Reflink::Always);
  // Without the pad every leading silent frame is cut; with it, `extra` of them stay so that the
  // distance suits the container.
  EXPECT_EQ(plain.LeadingSamplesRemoved, c.leading);
  EXPECT_EQ(padded.LeadingSamplesRemoved, c.leading - c.extra);
  EXPECT_EQ(padded.TrailingSamplesRemoved, TrailingFrames);

  AudioLayout from = Layout(folder / "take");
  AudioLayout to = Layout(folder / "padded");
  // The source offset of the first kept frame; for RIFF 24-bit stereo that is 44 + 1000 * 6 =
  // 6044, so the result's data must start at 6044 mod 4096 = 1948 within a block.
  std::uint64_t firstKept = from.dataOffset + padded.LeadingSamplesRemoved * from.frameSize;
  EXPECT_EQ(to.dataOffset % 4096, firstKept % 4096);
  EXPECT_EQ(to.container, from.container);
  EXPECT_EQ(to.frameSize, from.frameSize);

  // The pad, with the frames kept for it and a pad byte where they make the chunk odd, is all that the
  // result adds.
  Bytes plainResult = testing::ReadFile(folder / "plain");
  Bytes result = testing::ReadFile(folder / "padded");
  // The test takes the whole shift of the data start as the pad.
  std::uint64_t pad = to.dataOffset - from.dataOffset;
  std::uint64_t plainKept = LoudFrames * from.frameSize;
  std::uint64_t paddedKept = plainKept + c.extra * from.frameSize;
  // Wave64 has no pad byte, and other chunks take one when odd; in AIFF the pad's zeros sit inside
  // SSND, so AIFF 24-bit mono with 1001 leading frames has a 3003-byte pad plus 9000 kept bytes,
  // 12003, and gets one pad byte.
  std::uint64_t plainOdd = c.kind == Kind::Wave64 ? 0 : plainKept % 2;
  std::uint64_t paddedOdd =
      c.kind == Kind::Wave64 ? 0 : (c.kind == Kind::Aiff ? pad + paddedKept : paddedKept) % 2;
  // Each pad byte count is added on the side opposite its result, so the sizes compare as plain
  // unsigned sums.
  EXPECT_EQ(result.size() + plainOdd, plainResult.size() + pad + c.extra * from.frameSize + paddedOdd);
  // The pad is the distance modulo 4096, plus at most one block when its header would not fit:
  // RIFF 16-bit mono with one leading frame has a distance of 2, so its pad is 4098.
  EXPECT_LE(pad, 4096 + c.headSize);
  EXPECT_TRUE(pad == 0 || pad >= c.headSize) << pad;
  EXPECT_EQ(padded.reflink, Reflink::Always);

  // Read back: the kept frames, byte for byte, and no more silence than was kept for the pad.
  std::uint64_t keptBytes = (c.extra + LoudFrames) * from.frameSize;
  // The data chunk holds exactly the kept silent frames and all the loud ones, with the silent
  // tail gone.
  EXPECT_EQ(to.dataEnd - to.dataOffset, keptBytes);
  EXPECT_EQ(testing::Slice(result, to.dataOffset, keptBytes), testing::Slice(source, firstKept, keptBytes));
  // Converting the result again without a pad finds only the kept silent frames to cut and no
  // silent tail, so the pad is read as header, not as audio.
  ConversionPlan again = Convert(folder / "padded", folder / "again", Reflink::Never);
  EXPECT_EQ(again.LeadingSamplesRemoved, c.extra);
  EXPECT_EQ(again.TrailingSamplesRemoved, 0u);
}

TEST_P(SharingPad, HoldsThePadInTheContainersOwnWay) {
  const PadCase& c = GetParam();
  testing::WriteFile(folder / "take", Source());
  Convert(folder / "take", folder / "padded", Reflink::Always);
  AudioLayout from = Layout(folder / "take");
  AudioLayout to = Layout(folder / "padded");
  Bytes result = testing::ReadFile(folder / "padded");
  std::uint64_t pad = to.dataOffset - from.dataOffset;
  // A distance that is already a multiple of 4096 gets no pad, and the data header then stays
  // where it was.
  if (pad == 0) {
    EXPECT_EQ(to.dataHeader, from.dataHeader);
    return;
  }
  Bytes zeros;
  switch (c.kind) {
    case Kind::Rf64:
      // Offset 20 is where ds64's body starts, after the 12-byte RF64 head and ds64's 8-byte
      // header; the low half must follow the grown file, and the high half at 24 stays zero for a
      // file this small.
      EXPECT_EQ(testing::FieldAt(result, 20), result.size() - 8);  // ds64's RIFF size, its low half
      EXPECT_EQ(testing::FieldAt(result, 24), 0u);
      // RF64 then holds its pad in a JUNK chunk just as RIFF does.
      [[fallthrough]];
    case Kind::Riff: {
      Bytes junk;
      Text(junk, "JUNK");
      // A RIFF chunk's size leaves out its 8-byte header, so a 3000-byte pad is a JUNK chunk
      // declaring 2992.
      Little(junk, pad - 8, 4);
      junk.resize(pad, 0);
      // The JUNK chunk sits where the source's data header was, pushing that header forward by the
      // pad.
      EXPECT_EQ(testing::Slice(result, from.dataHeader, pad), junk);
      break;
    }
    case Kind::Wave64: {
      Bytes junk = Wave64Guid("junk");
      // A Wave64 size counts its header, so it is the whole pad; the table's Wave64 pads are
      // multiples of 8, so a distance of 6006 keeps one 6-byte frame to reach 6000, and 6018 keeps
      // three.
      Little(junk, pad, 8);
      junk.resize(pad, 0);
      EXPECT_EQ(testing::Slice(result, from.dataHeader, pad), junk);
      break;
    }
    case Kind::Aiff: {
      Bytes offset;
      // AIFF keeps the pad inside SSND: the offset field, 8 bytes past the chunk's start, declares
      // it, and that many zeros come before the first sample.
      Big(offset, pad, 4);
      EXPECT_EQ(to.dataHeader, from.dataHeader);
      EXPECT_EQ(testing::Slice(result, to.dataHeader + 8, 4), offset);
      EXPECT_EQ(testing::Slice(result, to.dataOffset - pad, pad), Bytes(pad, 0));
      break;
    }
  }
  // Only AIFF leaves its data header in place; RIFF, RF64 and Wave64 move it past the JUNK chunk.
  EXPECT_EQ(to.dataHeader, c.kind == Kind::Aiff ? from.dataHeader : from.dataHeader + pad);
}

// Test names may hold only letters, digits and underscores, so each table name keeps only its
// letters and digits: "RIFF 24-bit stereo" becomes "RIFF24bitstereo".
INSTANTIATE_TEST_SUITE_P(Containers, SharingPad, ::testing::ValuesIn(PadCases),
                         [](const ::testing::TestParamInfo<PadCase>& info) {
                           std::string name;
                           for (const char* at = info.param.name; *at != '\0'; ++at) {
                             if (std::isalnum(static_cast<unsigned char>(*at)) != 0) name += *at;
                           }
                           return name;
                         });

// No leading cut needs no pad, and the default (Never) and the canonical rules never take one.
TEST(SharingPadRules, NoCutOrNoOptionLeavesTheResultAsItWas) {
  testing::TempFolder folder;
  WorkBuffer buffer = AllocateWorkBuffer();
  // 16-bit stereo with 4-byte frames and no leading silence to cut.
  testing::WriteFile(folder / "take", Riff(2, 16, Audio(4, 0)));
  File input;
  ASSERT_EQ(input.Open(folder / "take", FileAccess::Read), 0);
  // With nothing to cut at the front, the pad option changes no result size under either rule set.
  for (LayoutRules rules : {LayoutRules::AnyWav, LayoutRules::Canonical}) {
    auto plain = PlanConversion(input, rules, CutRules{}, buffer.get(), Reflink::Never);
    auto padded = PlanConversion(input, rules, CutRules{}, buffer.get(), Reflink::Always);
    ASSERT_TRUE(std::holds_alternative<ConversionPlan>(plain));
    ASSERT_TRUE(std::holds_alternative<ConversionPlan>(padded));
    EXPECT_EQ(std::get<ConversionPlan>(padded).ResultSize(), std::get<ConversionPlan>(plain).ResultSize());
  }
  // 1000 leading frames of 4 bytes give a 4000-byte distance, one that would call for a pad.
  testing::WriteFile(folder / "cut", Riff(2, 16, Audio(4, 1000)));
  File cut;
  ASSERT_EQ(cut.Open(folder / "cut", FileAccess::Read), 0);
  auto canonical = PlanConversion(cut, LayoutRules::Canonical, CutRules{}, buffer.get(), Reflink::Always);
  auto unpadded = PlanConversion(cut, LayoutRules::Canonical, CutRules{}, buffer.get(), Reflink::Never);
  ASSERT_TRUE(std::holds_alternative<ConversionPlan>(canonical));
  ASSERT_TRUE(std::holds_alternative<ConversionPlan>(unpadded));
  // The canonical rules turn Always into Never in the plan, and they cut the full 1000 frames as
  // if no pad had been asked for.
  EXPECT_EQ(std::get<ConversionPlan>(canonical).reflink, Reflink::Never);
  EXPECT_EQ(std::get<ConversionPlan>(canonical).ResultSize(),
            std::get<ConversionPlan>(unpadded).ResultSize());
  EXPECT_EQ(std::get<ConversionPlan>(canonical).LeadingSamplesRemoved, 1000u);
}

}  // namespace
}  // namespace tarvel
