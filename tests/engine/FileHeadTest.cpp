#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "File.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;

// Bytes that differ from one offset to the next, so that a read from the wrong place shows.
Bytes Numbered(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

Bytes Read(File& file, std::uint64_t offset, std::size_t count) {
  Bytes bytes(count, 0xAA);
  bytes.resize(file.ReadAt(offset, bytes.data(), count));
  return bytes;
}

struct HeadCase {
  std::size_t fileSize;
  std::size_t headSize;
};

class FileHead : public ::testing::TestWithParam<HeadCase> {
 protected:
  testing::TempFolder folder;
};

// What the file holds from `offset`, up to `count` bytes.
Bytes Held(const Bytes& file, std::uint64_t offset, std::size_t count) {
  if (offset >= file.size()) return {};
  return testing::Slice(file, offset, std::min<std::size_t>(count, file.size() - offset));
}

// Every read, inside the head, across its end, past it and past the file's end, returns what the file
// holds there, as a file that keeps no head does.
TEST_P(FileHead, ReadsAsTheFileItselfReads) {
  const HeadCase& shape = GetParam();
  std::string path = folder / "file";
  const Bytes bytes = Numbered(shape.fileSize);
  testing::WriteFile(path, bytes);
  File kept;
  ASSERT_EQ(kept.Open(path, FileAccess::Read), 0);
  kept.KeepHead(shape.headSize);
  const std::size_t h = shape.headSize;
  const std::size_t end = shape.fileSize;
  const std::vector<std::pair<std::uint64_t, std::size_t>> reads = {
      {0, 44},    {44, h - 44}, {0, h},     {1, h}, {h - 1, 1},    {h - 1, 2}, {h, 100},
      {h / 2, h}, {0, h + 1},   {h + 5, 3}, {0, 0}, {end - 1, 10}, {end, 4},   {end + 10, 4}};
  for (auto [offset, count] : reads) {
    EXPECT_EQ(Read(kept, offset, count), Held(bytes, offset, count)) << offset << " " << count;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FileHead,
                         ::testing::Values(HeadCase{100000, 16428}, HeadCase{16428, 16428},
                                           HeadCase{16427, 16428}, HeadCase{300, 16428}, HeadCase{50, 64}));

// A write drops the head, so that a read after it returns what was written.
TEST(FileHeadWrite, AWriteDropsTheHead) {
  testing::TempFolder folder;
  std::string path = folder / "file";
  testing::WriteFile(path, Numbered(1000));
  File file;
  ASSERT_EQ(file.Open(path, FileAccess::Update), 0);
  file.KeepHead(500);
  const Bytes changed = {1, 2, 3, 4};
  file.WriteAt(10, changed.data(), changed.size());
  EXPECT_EQ(Read(file, 10, 4), changed);
  file.Close();
  EXPECT_EQ(testing::Slice(testing::ReadFile(path), 10, 4), changed);
}

// A gathered write puts its pieces one after another, an empty one among them included, and a write of
// nothing writes nothing rather than failing as a full disk would.
TEST(FileHeadWrite, GatheredPiecesFollowOneAnother) {
  testing::TempFolder folder;
  std::string path = folder / "file";
  File other;
  File file;
  ASSERT_EQ(file.Create(path, other), 0);
  Bytes first = Numbered(300);
  Bytes second = {9, 8, 7};
  std::vector<struct iovec> pieces = {
      {first.data(), first.size()}, {second.data(), 0}, {second.data(), second.size()}, {first.data(), 0}};
  file.WriteGathered(pieces);
  file.Write(second.data(), 0);
  file.Close();
  Bytes expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(testing::ReadFile(path), expected);
}

}  // namespace
}  // namespace tarvel
