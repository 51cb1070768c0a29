#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "BatchConversion.h"
#include "Recording.h"
#include "ScriptedWindow.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using testing::EntryState;
using testing::FileHolding;
using testing::Recording;
using testing::StateOf;

const Recording A{"a.wav", 10, 300, 20};
const Recording Newer{"a.wav", 3, 500, 4};

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Another program's change to the source between the copy and the placement, where the batch's last look
// at the source comes: the batch must not put the trim of the old file in place of the new one.
struct Update {
  const char* name;
  std::function<testing::Bytes(const std::string& source)> make;  // returns what the source then holds
};

const Update Updates[] = {
    {"ANewerFileRenamedIntoPlace",
     [](const std::string& source) {
       testing::WriteFile(source + ".new", Newer.Original());
       std::rename((source + ".new").c_str(), source.c_str());
       return Newer.Original();
     }},
    {"BytesAppended",
     [](const std::string& source) {
       testing::Bytes bytes = A.Original();
       bytes.insert(bytes.end(), {1, 2, 3, 4});
       testing::WriteFile(source, bytes);
       return bytes;
     }},
};

class LostUpdate : public ::testing::TestWithParam<Update> {};

TEST_P(LostUpdate, RejectsTheFileAndKeepsTheUpdate) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", A.Original());
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav"}};
  window.createNewFiles = false;
  testing::Bytes updated;
  BatchOptions options;
  options.beforeReplacing = [&] { updated = GetParam().make(folder / "a.wav"); };
  BatchOutcome outcome = RunBatch(window, options);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(outcome.converted, 0);
  EXPECT_EQ(window.log, std::vector<std::string>{"'a.wav': Changed while it was being converted"});
  EXPECT_EQ(StateOf(folder / "a.wav"), FileHolding(updated));
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

INSTANTIATE_TEST_SUITE_P(Batch, LostUpdate, ::testing::ValuesIn(Updates),
                         [](const ::testing::TestParamInfo<Update>& info) { return info.param.name; });

// A file of two names is not replaced: the other name would keep the untrimmed audio.
TEST(Replacement, OfAFileWithAnotherHardLinkIsRejected) {
  testing::TempFolder folder;
  testing::WriteFile(folder / "a.wav", A.Original());
  ASSERT_EQ(::link((folder / "a.wav").c_str(), (folder / "h.wav").c_str()), 0);
  testing::ScriptedWindow window;
  window.files = {{folder / "a.wav"}};
  window.createNewFiles = false;
  BatchOutcome outcome = RunBatch(window);
  EXPECT_EQ(outcome.rejected, 1);
  EXPECT_EQ(window.log, std::vector<std::string>{
                            "'a.wav': Has 2 hard links; replacing it would leave the others untrimmed"});
  EXPECT_EQ(StateOf(folder / "a.wav"), FileHolding(A.Original()));
  EXPECT_EQ(StateOf(folder / "h.wav"), FileHolding(A.Original()));
  EXPECT_EQ(StateOf(folder / "TEMPWAV1.WAV"), EntryState{});
}

// A new result has its source's permission bits without setuid, setgid and sticky, as the umask leaves
// them; a replacement keeps the source's.
TEST(NewResult, IsAsPrivateAsItsSource) {
  testing::TempFolder folder;
  mode_t umask = ::umask(022);
  for (unsigned mode : {0600u, 0640u, 04751u, 01777u}) {
    SCOPED_TRACE(mode);
    testing::WriteFile(folder / "a.wav", A.Original());
    ASSERT_EQ(::chmod((folder / "a.wav").c_str(), mode), 0);
    testing::ScriptedWindow window;
    window.files = {{folder / "a.wav"}};
    RunBatch(window);
    EXPECT_EQ(StateOf(folder / "_a.wav"), FileHolding(A.Trimmed()));
    EXPECT_EQ(ModeOf(folder / "_a.wav"), mode & 0777 & ~0022u);
    ::unlink((folder / "_a.wav").c_str());
    ::unlink((folder / "a.wav").c_str());
  }
  ::umask(umask);
}

}  // namespace
}  // namespace tarvel
