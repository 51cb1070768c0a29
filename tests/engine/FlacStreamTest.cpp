// The parts of the FLAC unit that need no stream: the two CRCs, the frame header's coded number and its
// rewrite, and the seek table and cue sheet following a cut.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "FlacCrc.h"
#include "FlacMetadata.h"
#include "FlacStream.h"

namespace tarvel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed seed gives each test the same bytes on every run, so a failure repeats; each byte is the
// low 8 bits of one generator output.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

TEST(FlacCrc, MatchesTheCatalogueCheckValues) {
  const std::string check = "123456789";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(check.data());
  EXPECT_EQ(FlacCrc8(bytes, check.size()), 0xF4);     // CRC-8/SMBUS
  EXPECT_EQ(FlacCrc16(bytes, check.size()), 0xFEE8);  // CRC-16/UMTS
  EXPECT_EQ(FlacCrc16Bytewise(bytes, check.size()), 0xFEE8);
}

// Lengths on either side of every multiple of the folded form's 16 bytes, from every start in a block.
TEST(FlacCrc, FoldedSlicedAndBytewiseAgreeAtEveryLengthAndStart) {
  // Starts 0 to 16 cover every offset within a 16-byte block, and stepping the size by 5, which
  // shares no factor with 16, makes the sizes pass through every remainder modulo 16.
  Bytes bytes = RandomBytes(700, 7);
  for (std::size_t start = 0; start < 17; ++start) {
    for (std::size_t size = 0; start + size <= bytes.size(); size += 5) {
      // A seed that changes with the size also checks a non-zero starting value, e.g. size 5
      // starts from 155; at most 699 × 31 = 21669, so it never wraps.
      std::uint16_t seed = static_cast<std::uint16_t>(size * 31);
      std::uint16_t expected = FlacCrc16Bytewise(bytes.data() + start, size, seed);
      ASSERT_EQ(FlacCrc16(bytes.data() + start, size, seed), expected) << start << " " << size;
      ASSERT_EQ(FlacCrc16Sliced(bytes.data() + start, size, seed), expected) << start << " " << size;
    }
  }
}

// Appending the CRC high byte first, as a frame footer stores it, leaves a CRC of zero over the
// whole frame.
TEST(FlacCrc, AFrameWithItsCrcAppendedChecksToZero) {
  Bytes frame = RandomBytes(1000, 3);
  std::uint16_t crc = FlacCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc));
  EXPECT_EQ(FlacCrc16(frame.data(), frame.size()), 0);
}

TEST(FlacCrc, ZerosAfterTheBytesAreTakenWithoutReadingThem) {
  Bytes bytes = RandomBytes(40, 11);
  // FlacCrc16AfterZeros must extend a CRC by a run of zero bytes exactly as feeding them would; 0
  // must return the CRC unchanged, and 4099 and 65536 are long, unaligned runs.
  for (std::size_t zeros : {0u, 1u, 2u, 7u, 100u, 4099u, 65536u}) {
    Bytes padded = bytes;
    padded.resize(bytes.size() + zeros, 0);
    EXPECT_EQ(FlacCrc16AfterZeros(FlacCrc16(bytes.data(), bytes.size()), zeros),
              FlacCrc16(padded.data(), padded.size()))
        << zeros;
  }
}

// A frame header of a 16-bit stereo stream at 44.1 kHz with a block size of 4096 and `number` coded in
// front of its CRC-8.
Bytes HeaderWith(bool variable, std::uint64_t number) {
  // Only the low bit of the second byte differs between fixed and variable blocking; the rewrite
  // test relies on this to build its expected output.
  Bytes header{0xFF, static_cast<std::uint8_t>(variable ? 0xF9 : 0xF8), 0xC9, 0x18};
  std::size_t length = CodedNumberLength(number);
  Bytes coded(length);
  // One byte holds numbers up to 127; longer forms put 6 bits in each 10xxxxxx byte from the end
  // and mark the length with leading ones in the first byte, e.g. 200 (length 2) gives 0x88, then
  // 200 >> 6 = 3 and (0xFF00 >> 2 = 0x3FC0) | 3, cast to 0xC3.
  if (length == 1) {
    coded[0] = static_cast<std::uint8_t>(number);
  } else {
    for (std::size_t i = length - 1; i > 0; --i, number >>= 6)
      coded[i] = static_cast<std::uint8_t>(0x80 | (number & 0x3F));
    coded[0] = static_cast<std::uint8_t>((0xFF00 >> length) | number);
  }
  header.insert(header.end(), coded.begin(), coded.end());
  // The CRC-8 covers every byte before it, the sync bytes and the coded number included.
  header.push_back(FlacCrc8(header.data(), header.size()));
  return header;
}

TEST(FlacFrameHeader, CodedNumbersTakeTheirLengths) {
  struct Case {
    std::uint64_t value;
    std::size_t length;
  };
  // Each pair of cases is the last value of one length and the first of the next, up to the
  // largest value that fits in 7 bytes.
  for (const Case& c :
       {Case{0, 1}, Case{127, 1}, Case{128, 2}, Case{2047, 2}, Case{2048, 3}, Case{65535, 3}, Case{65536, 4},
        Case{(1u << 21) - 1, 4}, Case{1u << 21, 5}, Case{(1u << 26) - 1, 5}, Case{1u << 26, 6},
        Case{(1ull << 31) - 1, 6}, Case{1ull << 31, 7}, Case{(1ull << 36) - 1, 7}}) {
    EXPECT_EQ(CodedNumberLength(c.value), c.length) << c.value;
  }
}

TEST(FlacFrameHeader, IsReadAndRewrittenWithEveryLengthOfNumber) {
  for (std::uint64_t from : {0ull, 200ull, 70000ull, 1ull << 30}) {
    for (std::uint64_t to : {0ull, 127ull, 128ull, 5000ull, 1ull << 33}) {
      Bytes source = HeaderWith(false, from);
      FlacFrameHeader header;
      ASSERT_TRUE(ParseFlacFrameHeader(source.data(), source.size(), header));
      EXPECT_EQ(header.number, from);
      EXPECT_EQ(header.blockSize, 4096u);
      EXPECT_EQ(header.sampleRate, 44100u);
      EXPECT_EQ(header.channels, 2u);
      EXPECT_EQ(header.bitsPerSample, 16u);
      std::uint8_t out[FlacMaxFrameHeaderSize];
      // Passing true turns the fixed-blocking header into a variable one, so the result must equal
      // HeaderWith(true, to); its length can differ from the source's when the number needs more
      // or fewer bytes.
      std::size_t length = RewriteFlacFrameHeader(source.data(), header, true, to, out);
      EXPECT_EQ(Bytes(out, out + length), HeaderWith(true, to)) << from << " to " << to;
    }
  }
}

TEST(FlacFrameHeader, IsRefusedWhereAFieldOrTheCrcIsWrong) {
  Bytes good = HeaderWith(false, 3);
  FlacFrameHeader header;
  ASSERT_TRUE(ParseFlacFrameHeader(good.data(), good.size(), header));
  struct Case {
    std::size_t at;
    std::uint8_t value;
  };
  // Each case changes one byte of a header that parses; with number 3 coded in one byte at index
  // 4, index 5 is the CRC-8, and flipping its low bit must fail the check.
  for (const Case& c : {Case{1, 0xFA}, Case{2, 0x09}, Case{2, 0xCF}, Case{3, 0xB8}, Case{3, 0x16},
                        Case{3, 0x19}, Case{5, static_cast<std::uint8_t>(good[5] ^ 1)}}) {
    Bytes bad = good;
    bad[c.at] = c.value;
    EXPECT_FALSE(ParseFlacFrameHeader(bad.data(), bad.size(), header)) << c.at << " " << int{c.value};
  }
  // One byte short drops the CRC, so the parser must refuse rather than read past the given size.
  EXPECT_FALSE(ParseFlacFrameHeader(good.data(), good.size() - 1, header));
}

void PutBig(Bytes& bytes, std::size_t at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

std::uint64_t GetBig(const Bytes& bytes, std::size_t at, int size) {
  std::uint64_t value = 0;
  for (int i = 0; i < size; ++i) value = value << 8 | bytes[at + i];
  return value;
}

TEST(FlacSeekTable, KeepsThePointsOfKeptFramesFirstAndTheRestAsPlaceholders) {
  // Points at samples 0, 4096, 8192 and 12288 of a stream of 4096-sample frames, and a placeholder; the
  // cut keeps [5000, 14000): the frame from 4096 is encoded again from 5000 on, 8192 and 12288 stay.
  const std::uint64_t points[] = {0, 4096, 8192, 12288, ~0ull};
  // Each seek point is 18 bytes: the sample number in 8 bytes, the byte offset in 8 and the sample
  // count in 2, as PutBig lays them out.
  Bytes table(5 * 18, 0);
  for (std::size_t i = 0; i < 5; ++i) {
    PutBig(table, i * 18, points[i], 8);
    PutBig(table, i * 18 + 8, i * 1000, 8);
    PutBig(table, i * 18 + 16, 4096, 2);
  }
  FlacSeekTable seek(table);
  // The expected values show what the rebuilt table stores: the point at 8192 becomes sample 8192
  // - 5000 = 3192 at offset 900, and the one at 12288 becomes 7288 at offset 2000 with 14000 -
  // 12288 = 1712 samples; the points at 0 and 4096 are dropped.
  seek.Frame(5000, 0, 0, 3192);
  seek.Frame(8192, 3192, 900, 4096);
  seek.Frame(12288, 7288, 2000, 1712);
  Bytes rebuilt = seek.Rebuilt();
  ASSERT_EQ(rebuilt.size(), table.size());
  EXPECT_EQ(GetBig(rebuilt, 0, 8), 3192u);
  EXPECT_EQ(GetBig(rebuilt, 8, 8), 900u);
  EXPECT_EQ(GetBig(rebuilt, 16, 2), 4096u);
  EXPECT_EQ(GetBig(rebuilt, 18, 8), 7288u);
  EXPECT_EQ(GetBig(rebuilt, 26, 8), 2000u);
  EXPECT_EQ(GetBig(rebuilt, 34, 2), 1712u);
  // The three slots the kept points no longer fill are placeholders, so the table keeps its byte
  // size.
  for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(GetBig(rebuilt, i * 18, 8), ~0ull) << i;
}

// A CD-DA cue sheet of two tracks and the lead-out: track 1 at 0 with index 1 at 0, track 2 at 5880 with
// index 0 at 0 and index 1 at 5880, the lead-out at 23520.
Bytes CueSheet() {
  // The 396-byte fixed part holds the CD flag at byte 136 and the track count at byte 395; the
  // tracks follow from byte 396.
  Bytes sheet(396, 0);
  sheet[136] = 0x80;
  sheet[395] = 3;
  auto track = [&](std::uint64_t offset, std::uint8_t number,
                   std::vector<std::pair<std::uint64_t, std::uint8_t>> indices) {
    // A track is 36 bytes, with its offset in the first 8, its number at byte 8 and its index
    // count at byte 35, then 12 bytes per index.
    Bytes t(36, 0);
    PutBig(t, 0, offset, 8);
    t[8] = number;
    t[35] = static_cast<std::uint8_t>(indices.size());
    for (auto [at, n] : indices) {
      Bytes index(12, 0);
      PutBig(index, 0, at, 8);
      index[8] = n;
      t.insert(t.end(), index.begin(), index.end());
    }
    sheet.insert(sheet.end(), t.begin(), t.end());
  };
  track(0, 1, {{0, 1}});
  track(5880, 2, {{0, 0}, {5880, 1}});
  track(23520, 170, {});
  return sheet;
}

TEST(FlacCueSheet, OffsetsFollowTheCutAndTheCdFlagGoesWithTheCdFrames) {
  struct Case {
    std::uint64_t first, end;
    std::uint64_t track2, index0, index1, leadOut;
    bool cd;
  };
  // Index offsets count from their track, so a cut of 588 moves track 2 and the lead-out back by
  // 588 but leaves the indices; a cut at 6000 passes track 2's start, which clamps to 0, and its
  // index 1 becomes 5880 + 5880 - 6000 = 5760. Only the cuts at multiples of 588 keep the CD flag.
  for (const Case& c :
       {Case{0, 23520, 5880, 0, 5880, 23520, true}, Case{588, 23520, 5292, 0, 5880, 22932, true},
        Case{6000, 20000, 0, 0, 5760, 14000, false}, Case{100, 23520, 5780, 0, 5880, 23420, false}}) {
    Bytes sheet = CueSheetAfterCut(CueSheet(), CutPositions{c.first, c.end, 0, 0});
    // Track 1 starts at 0 in every case.
    EXPECT_EQ(GetBig(sheet, 396, 8), 0u);
    EXPECT_EQ(GetBig(sheet, 396 + 48, 8), c.track2) << c.first;
    EXPECT_EQ(GetBig(sheet, 396 + 48 + 36, 8), c.index0) << c.first;
    EXPECT_EQ(GetBig(sheet, 396 + 48 + 48, 8), c.index1) << c.first;
    EXPECT_EQ(GetBig(sheet, 396 + 48 + 60, 8), c.leadOut) << c.first;
    EXPECT_EQ(sheet[136] == 0x80, c.cd) << c.first;
  }
}

}  // namespace
}  // namespace tarvel
