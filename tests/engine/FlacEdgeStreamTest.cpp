// Small FLAC streams, made byte by byte, at the edges where a reader may part from a conforming decoder:
// the reader must take exactly those that flac itself decodes without an error, and each result it writes
// must pass flac's test. Every case is one row of the table.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "ConversionPlan.h"
#include "File.h"
#include "FlacCrc.h"
#include "ResultCopy.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WorkBuffer.h"

namespace tarvel {
namespace {

using testing::Bytes;

constexpr std::uint32_t BlockSize = 192;

Bytes Join(std::vector<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

// "fLaC" and STREAMINFO of 8-bit mono at 8 kHz in 192-sample blocks, of `frames` frames, no MD5; the last
// block unless more follow.
Bytes StreamHead(std::uint64_t frames, bool last = true) {
  Bytes head{'f', 'L', 'a', 'C', static_cast<std::uint8_t>(last ? 0x80 : 0x00), 0, 0, 34};
  Bytes info(34, 0);
  info[0] = info[2] = 0;
  info[1] = info[3] = BlockSize;
  std::uint64_t packed =
      std::uint64_t{8000} << 44 | std::uint64_t{0} << 41 | std::uint64_t{7} << 36 | frames * BlockSize;
  for (int i = 0; i < 8; ++i) info[10 + i] = static_cast<std::uint8_t>(packed >> (56 - 8 * i));
  return Join({head, info});
}

// A metadata block of `type` whose body is `body`.
Bytes Block(std::uint8_t type, const Bytes& body, bool last) {
  Bytes block{static_cast<std::uint8_t>(type | (last ? 0x80 : 0)),
              static_cast<std::uint8_t>(body.size() >> 16), static_cast<std::uint8_t>(body.size() >> 8),
              static_cast<std::uint8_t>(body.size())};
  return Join({block, body});
}

// Frame `number` of 192 samples of `value`, as one constant subframe, with both CRCs.
Bytes ConstantFrame(std::uint8_t number, std::uint8_t value) {
  Bytes frame{0xFF, 0xF8, 0x14, 0x02, number};  // 192 samples at 8 kHz, mono, 8 bits
  frame.push_back(FlacCrc8(frame.data(), frame.size()));
  frame.push_back(0x00);  // a constant subframe
  frame.push_back(value);
  std::uint16_t crc = FlacCrc16(frame.data(), frame.size());
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc));
  return frame;
}

// Silence, sound and silence: three frames.
Bytes Frames() { return Join({ConstantFrame(0, 0), ConstantFrame(1, 0x41), ConstantFrame(2, 0)}); }

// An ID3v2.4 tag of one text frame, with its footer or without.
Bytes Id3v2(bool footer) {
  Bytes text{'T', 'X', 'X', 'X', 0, 0, 0, 2, 0, 0, 0, 'a'};
  auto header = [&](const char* id) {
    return Bytes{static_cast<std::uint8_t>(id[0]),
                 static_cast<std::uint8_t>(id[1]),
                 static_cast<std::uint8_t>(id[2]),
                 4,
                 0,
                 static_cast<std::uint8_t>(footer ? 0x10 : 0x00),
                 0,
                 0,
                 0,
                 static_cast<std::uint8_t>(text.size())};
  };
  return footer ? Join({header("ID3"), text, header("3DI")}) : Join({header("ID3"), text});
}

// A padding block of `size` bytes, the last 128 of the stream starting with "TAG" as an ID3v1 tag would.
Bytes PaddingEndingAsTag(std::size_t size) {
  Bytes body(size, 0);
  body[size - 128] = 'T', body[size - 127] = 'A', body[size - 126] = 'G';
  return Block(1, body, true);
}

struct EdgeStream {
  const char* what;
  Bytes bytes;
  const char* rejection;  // nothing where the stream is taken
};

void PrintTo(const EdgeStream& edge, std::ostream* out) { *out << edge.what; }

bool FlacTests(const std::string& path) {
  return std::system(("flac -s -t '" + path + "' >/dev/null 2>&1").c_str()) == 0;
}

class FlacEdgeStream : public ::testing::TestWithParam<EdgeStream> {};

TEST_P(FlacEdgeStream, IsTakenExactlyWhereFlacDecodesIt) {
  const EdgeStream& edge = GetParam();
  SCOPED_TRACE(edge.what);
  testing::TempFolder folder;
  std::string sourcePath = folder / "source.flac";
  testing::WriteFile(sourcePath, edge.bytes);
  EXPECT_EQ(FlacTests(sourcePath), edge.rejection == nullptr) << "flac's own verdict on the source";
  File source;
  ASSERT_EQ(source.Open(sourcePath, FileAccess::Read), 0);
  WorkBuffer buffer = AllocateWorkBuffer();
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(source, LayoutRules::AnyWav, CutRules{0, {}}, buffer.get(), Reflink::Never);
  if (edge.rejection != nullptr) {
    ASSERT_TRUE(std::holds_alternative<Rejection>(planned));
    EXPECT_EQ(std::get<Rejection>(planned).reason, edge.rejection);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<ConversionPlan>(planned)) << std::get<Rejection>(planned).reason;
  File result;
  ASSERT_EQ(result.Create(folder / "result.flac", source), 0);
  WriteResult(source, std::get<ConversionPlan>(planned), result, buffer.get());
  result.Close();
  EXPECT_TRUE(FlacTests(folder / "result.flac"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Streams, FlacEdgeStream, ::testing::Values(
    EdgeStream{"three frames", Join({StreamHead(3), Frames()}), nullptr},
    EdgeStream{"an ID3v2 tag in front", Join({Id3v2(false), StreamHead(3), Frames()}), nullptr},
    // Decoders skip the size the tag gives, and lose sync on its footer.
    EdgeStream{"an ID3v2 tag with a footer", Join({Id3v2(true), StreamHead(3), Frames()}), "Damaged FLAC stream"},
    // 128 bytes at the end that start with "TAG" but lie inside a metadata block are no ID3v1 tag.
    EdgeStream{"no frames, a padding block that ends as a tag would",
               Join({StreamHead(0, false), PaddingEndingAsTag(200)}), nullptr}));
// clang-format on

}  // namespace
}  // namespace tarvel
