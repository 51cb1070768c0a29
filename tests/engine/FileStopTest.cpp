// A stop asked for by a front end ends the work at the next read, write or copy of any file, whichever
// step of a conversion it is in, and leaves the file as it was; once taken back, the same step works.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "File.h"
#include "StopRequest.h"
#include "TarvelError.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::Bytes;

struct Step {
  const char* name;
  std::function<void(File& source, File& result)> run;
};

TEST(FileStop, EveryReadWriteAndCopyStepRaisesOnceAStopIsAsked) {
  testing::TempFolder folder;
  const Bytes contents(4096, 0x5A);
  testing::WriteFile(folder / "source", contents);
  std::uint8_t bytes[16] = {};
  const std::vector<Step> steps = {
      {"ReadAt", [&](File& source, File&) { source.ReadAt(0, bytes, sizeof bytes); }},
      {"Write", [&](File&, File& result) { result.Write(bytes, sizeof bytes); }},
      {"WriteAt", [&](File&, File& result) { result.WriteAt(100, bytes, sizeof bytes); }},
      {"CopyTo",
       [&](File& source, File& result) {
         std::vector<std::uint8_t> buffer(1024);
         source.CopyTo(result, 0, contents.size(), buffer.data(), buffer.size());
       }},
  };
  for (const Step& step : steps) {
    File source;
    ASSERT_EQ(source.Open(folder / "source", FileAccess::Read), 0);
    File result;
    ASSERT_EQ(result.Create(folder / "result", source), 0);
    RequestStop(0);
    EXPECT_THROW(step.run(source, result), TarvelError) << step.name;
    ClearStopRequest();
    EXPECT_EQ(testing::ReadFile(folder / "result"), Bytes{}) << step.name << " wrote after the stop";
    EXPECT_NO_THROW(step.run(source, result)) << step.name;
    result.Close();
  }
}

}  // namespace
}  // namespace tarvel
