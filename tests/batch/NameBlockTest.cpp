#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "NameBlock.h"

namespace tarvel {
namespace {

std::vector<std::string> NamesIn(const NameBlock& block) {
  std::vector<std::string> names;
  for (std::uint64_t at = 0; at < block.Size(); at = block.Next(at)) names.push_back(block.StringAt(at));
  return names;
}

// Far more names than the first mapping holds, of many lengths, empty ones among them: each comes back
// whole and in order, where it was said to begin, after the block has grown many times.
TEST(NameBlock, HoldsEveryNameInOrderAsItGrows) {
  NameBlock block;
  std::vector<std::string> names;
  std::vector<std::uint64_t> begins;
  std::uint64_t bytes = 0;
  for (int i = 0; i < 100000; ++i) {
    std::string name =
        i % 97 == 0 ? std::string() : "set" + std::to_string(i % 200) + "/" + std::string(i % 61, 'x');
    begins.push_back(block.Add(name));
    names.push_back(name);
    bytes += name.size() + 1;
  }
  EXPECT_EQ(block.Count(), names.size());
  EXPECT_EQ(block.Size(), bytes);
  EXPECT_EQ(NamesIn(block), names);
  for (std::size_t i = 0; i < names.size(); i += 997) EXPECT_EQ(block.NameAt(begins[i]), names[i]) << i;
}

// A name written in parts, as a list is read in blocks, is one name; the bytes after it start the next.
TEST(NameBlock, JoinsTheAppendedPartsOfOneName) {
  NameBlock block;
  block.Add("first.wav");
  block.Append("a/");
  block.Append("");
  block.Append(std::string(70000, 'b'));
  EXPECT_EQ(block.PendingSize(), 70002u);
  EXPECT_EQ(block.Count(), 1u);
  std::uint64_t begins = block.EndName();
  EXPECT_EQ(block.PendingSize(), 0u);
  EXPECT_EQ(block.NameAt(begins), "a/" + std::string(70000, 'b'));
  block.Add("last.wav");
  EXPECT_EQ(NamesIn(block),
            (std::vector<std::string>{"first.wav", "a/" + std::string(70000, 'b'), "last.wav"}));
}

TEST(NameBlock, MovesItsNamesAndLeavesAnEmptyBlock) {
  NameBlock block;
  block.Add("a.wav");
  block.Add("b/c.wav");
  NameBlock moved(std::move(block));
  EXPECT_EQ(NamesIn(moved), (std::vector<std::string>{"a.wav", "b/c.wav"}));
  EXPECT_EQ(block.Size(), 0u);  // NOLINT(bugprone-use-after-move): a moved block is empty, and usable
  EXPECT_EQ(block.Count(), 0u);
  block.Add("d.wav");
  EXPECT_EQ(NamesIn(block), std::vector<std::string>{"d.wav"});
  moved = std::move(block);
  EXPECT_EQ(NamesIn(moved), std::vector<std::string>{"d.wav"});
  EXPECT_TRUE(NamesIn(NameBlock()).empty());
}

}  // namespace
}  // namespace tarvel
