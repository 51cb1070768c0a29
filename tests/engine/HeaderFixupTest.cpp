/*
 * Checks AdjustHeaderFile, which sets the RIFF and data size fields of a file with a 44-byte
 * canonical header to match the file's length and leaves every other byte as it was. Each test
 * writes a file under a fixed working name in its own temporary folder, runs the fixup and reads
 * the bytes back.
 */
#include "HeaderFixup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"
#include "WavLayout.h"

namespace tarvel {
namespace {

using testing::Bytes;
using testing::ReadFile;
using testing::WriteFile;

class HeaderFixup : public ::testing::Test {
 protected:
  // Turns a raised TarvelError into its message, so each failure case compares one string.
  std::string ErrorOf(const std::string& path) {
    try {
      AdjustHeaderFile(path);
    } catch (const TarvelError& error) {
      return error.what();
    }
    return "no error";
  }

  testing::TempFolder folder;
  std::string path = folder / "TEMPWAV2.WAV";
};

// A bare 44-byte header gives a RIFF size of 44 - 8 = 36 and a data size of 0, whatever sizes
// CanonicalHeader wrote.
TEST_F(HeaderFixup, HeaderAloneGetsSizes36And0) {
  Bytes header = testing::CanonicalHeader(5000);
  WriteFile(path, header);
  AdjustHeaderFile(path);
  Bytes fixed = ReadFile(path);
  EXPECT_EQ(testing::FieldAt(fixed, RiffSizeOffset), 36u);
  EXPECT_EQ(testing::FieldAt(fixed, DataSizeOffset), 0u);
}

TEST_F(HeaderFixup, RewritesOnlyTheTwoSizeFields) {
  Bytes file = testing::CanonicalHeader(123456);
  for (std::size_t i = 0; i < 1000; ++i) file.push_back(static_cast<std::uint8_t>(i * 31));
  WriteFile(path, file);
  AdjustHeaderFile(path);
  Bytes fixed = ReadFile(path);
  // The file is 1044 bytes: a RIFF size of 1036 (0x40C) and a data size of 1000 (0x3E8),
  // little-endian.
  ASSERT_EQ(fixed.size(), 1044u);
  EXPECT_EQ(testing::Slice(fixed, 4, 4), Bytes({0x0C, 0x04, 0x00, 0x00}));
  EXPECT_EQ(testing::Slice(fixed, 40, 4), Bytes({0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(testing::Slice(fixed, 0, 4), testing::Slice(file, 0, 4));
  EXPECT_EQ(testing::Slice(fixed, 8, 32), testing::Slice(file, 8, 32));
  EXPECT_EQ(testing::Slice(fixed, 44, 1000), testing::Slice(file, 44, 1000));
}

TEST_F(HeaderFixup, NamesTheCauseOfAFailure) {
  EXPECT_EQ(ErrorOf(path), "File not found");
  EXPECT_EQ(ErrorOf(folder / "missing/TEMPWAV2.WAV"), "Invalid filename");
  WriteFile(folder / "plain", {});
  EXPECT_EQ(ErrorOf(folder / "plain/TEMPWAV2.WAV"), "Invalid filename");
  ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
  EXPECT_EQ(ErrorOf(path), "I/O error 21");
}

TEST_F(HeaderFixup, AFileHeldByAnotherRunIsRefused) {
  Bytes header = testing::CanonicalHeader(5000);
  WriteFile(path, header);
  int fd = ::open(path.c_str(), O_RDONLY);
  // An exclusive flock held through another descriptor must make the fixup refuse the file and
  // leave its bytes unchanged.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(ErrorOf(path), "File access denied");
  ::close(fd);
  EXPECT_EQ(ReadFile(path), header);
}

}  // namespace
}  // namespace tarvel
