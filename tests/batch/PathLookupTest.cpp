#include "PathLookup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

// stat()'s own answer, to hold the look-up to: success, then the file, or the error.
struct Answer {
  bool found = false;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  int error = 0;

  bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.found ? "found " : "not found ") << answer.inode << " mode " << answer.mode << " error "
       << answer.error;
}

Answer FromStat(bool found, const struct stat& status) {
  return found ? Answer{true, status.st_dev, status.st_ino, status.st_mode, 0}
               : Answer{false, 0, 0, 0, errno};
}

Answer Stat(const std::string& path) {
  struct stat status {};
  bool found = ::stat(path.c_str(), &status) == 0;
  return FromStat(found, status);
}

Answer Looked(PathLookup& lookup, const std::string& path) {
  struct stat status {};
  errno = 0;
  bool found = lookup.Stat(path, status);
  return FromStat(found, status);
}

class PathLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder / "a/sub");
    std::filesystem::create_directories(folder / "b");
    for (const char* name : {"a/x.wav", "a/y.wav", "b/x.wav", "file"}) testing::WriteFile(folder / name, {1});
    Link("x.wav", "a/to-x");
    Link("missing", "a/dangling");
    Link("a", "to-a");
    Link("to-loop", "to-loop");
  }

  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(::symlink(target.c_str(), (folder / name).c_str()), 0);
  }

  testing::TempFolder folder;
};

// One look-up after another, as a batch makes them: in the same folder, into another and back, through
// links on the way and at the end, and where a folder is missing or is a file; each answer is stat()'s.
TEST_F(PathLookupTest, AnswersAsStatDoesWhileTheFolderIsKept) {
  const std::vector<std::string> paths = {"a/x.wav",       "a/y.wav",       "a/to-x",         "a/dangling",
                                          "a/missing.wav", "a/sub",         "a/sub/",         "a/sub/..",
                                          "b/x.wav",       "a/x.wav",       "to-a/x.wav",     "to-a/y.wav",
                                          "file/x.wav",    "missing/x.wav", "to-loop/x.wav",  "a/./x.wav",
                                          "a//y.wav",      "b/../a/x.wav",  "a/sub/../y.wav", "file"};
  PathLookup lookup;
  for (const std::string& path : paths) {
    EXPECT_EQ(Looked(lookup, folder / path), Stat(folder / path)) << path;
  }
  // Paths below the current folder, which is not opened.
  std::filesystem::path started = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  for (const char* path : {"file", "a/x.wav", "missing", "a"}) {
    EXPECT_EQ(Looked(lookup, path), Stat(path)) << path;
  }
  std::filesystem::current_path(started);
}

// A folder found missing is looked at again: it may be made while the batch goes on.
TEST_F(PathLookupTest, FindsAFolderMadeAfterItWasMissing) {
  PathLookup lookup;
  EXPECT_FALSE(Looked(lookup, folder / "later/x.wav").found);
  EXPECT_EQ(Looked(lookup, folder / "later/x.wav").error, ENOENT);
  std::filesystem::create_directories(folder / "later");
  testing::WriteFile(folder / "later/x.wav", {1});
  EXPECT_EQ(Looked(lookup, folder / "later/x.wav"), Stat(folder / "later/x.wav"));
  EXPECT_TRUE(Looked(lookup, folder / "later/x.wav").found);
}

// With the absence kept, as a pass over a batch's list has it, a folder found missing, or found to be a
// file, stays so while the paths lie in it, and is looked at again once they have left it.
TEST_F(PathLookupTest, KeepsAFolderMissingWhileThePathsStayInIt) {
  PathLookup lookup(PathLookup::Absence::Kept);
  EXPECT_EQ(Looked(lookup, folder / "later/x.wav").error, ENOENT);
  std::filesystem::create_directories(folder / "later");
  testing::WriteFile(folder / "later/x.wav", {1});
  EXPECT_EQ(Looked(lookup, folder / "later/x.wav").error, ENOENT);
  EXPECT_EQ(Looked(lookup, folder / "file/x.wav").error, ENOTDIR);
  EXPECT_EQ(Looked(lookup, folder / "file/y.wav").error, ENOTDIR);
  EXPECT_EQ(Looked(lookup, folder / "later/x.wav"), Stat(folder / "later/x.wav"));
  EXPECT_TRUE(Looked(lookup, folder / "later/x.wav").found);
}

}  // namespace
}  // namespace tarvel
