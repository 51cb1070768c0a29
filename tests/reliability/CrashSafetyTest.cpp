#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "Recording.h"
#include "TempFolder.h"
#include "WavFixture.h"

namespace tarvel {
namespace {

using std::chrono::steady_clock;
using testing::Bytes;
using testing::Recording;

// Sources of tens of MiB, so that each phase of each file lasts long enough for kills to land in it.
const std::vector<Recording> Recordings = {
    {"r0.wav", 40000, 4000000, 90000},
    {"r1.wav", 10, 4200000, 100000},
    {"r2.wav", 250000, 3800000, 1},
};

// Kills spread evenly over the time of an uninterrupted run.
constexpr int DelayedKills = 16;

// The working files' events that mark the phases of each file: a pass creating or closing a working file,
// the rename that puts a result in place, the removal of the first working file.
constexpr std::uint32_t WatchedEvents = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE;
constexpr int PollMilliseconds = 20;

struct FolderEvent {
  std::uint32_t mask;
  std::string name;

  bool operator==(const FolderEvent&) const = default;
};

// The file events of one folder. inotify may merge an event with an equal one before it that was not read
// yet, so equal events in a row are taken as one, whatever the timing.
class FolderWatch {
 public:
  explicit FolderWatch(const std::string& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), WatchedEvents) < 0) {
      throw std::runtime_error("cannot watch " + folder);
    }
  }
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;
  ~FolderWatch() { ::close(fd_); }

  // The next event; nothing once the program has ended and every event it caused has been taken.
  std::optional<FolderEvent> Next(const testing::StartedProgram& program) {
    for (;;) {
      while (pending_.empty()) {
        if (!Fill(program)) return std::nullopt;
      }
      FolderEvent event = pending_.front();
      pending_.pop_front();
      if (last_ && *last_ == event) continue;
      last_ = event;
      return event;
    }
  }

 private:
  // Waits for events and queues them; false when the program ended and none are left.
  bool Fill(const testing::StartedProgram& program) {
    pollfd ready{fd_, POLLIN, 0};
    bool ended = program.HasEnded();
    if (::poll(&ready, 1, ended ? 0 : PollMilliseconds) <= 0) return !ended;
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t length = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      pending_.push_back({event->mask & WatchedEvents, event->len > 0 ? event->name : ""});
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    return true;
  }

  int fd_;
  std::deque<FolderEvent> pending_;
  std::optional<FolderEvent> last_;
};

struct Calibration {
  std::vector<FolderEvent> events;  // in the order an uninterrupted run causes them
  steady_clock::duration duration{};
};

class CrashSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    originals = new std::vector<Bytes>;
    results = new std::vector<Bytes>;
    store = new testing::TempFolder;
    for (const Recording& recording : Recordings) {
      originals->push_back(recording.Original());
      results->push_back(recording.Trimmed());
      testing::WriteFile(*store / recording.name, originals->back());
    }
  }
  static void TearDownTestSuite() {
    delete originals;
    delete results;
    delete store;
  }

  std::vector<std::string> Arguments() const {
    std::vector<std::string> arguments{"--replace"};
    if (anyWav) arguments.push_back("--any-wav");
    for (const Recording& recording : Recordings) arguments.push_back(recording.name);
    return arguments;
  }

  // The sources are copies of a store of the originals, not hard links to it: a replacement refuses a
  // file of several names. Were a source written in place, the comparison with the originals in memory
  // would show it.
  void PutOriginalsInPlace() {
    for (const Recording& recording : Recordings) {
      std::string path = folder / recording.name;
      ::unlink(path.c_str());
      std::error_code failed;
      if (!std::filesystem::copy_file(*store / recording.name, path, failed))
        throw std::runtime_error("cannot copy " + path);
    }
    ::unlink((folder / "TEMPWAV1.WAV").c_str());
  }

  // Every source is its original or its complete result, never anything else. Returns how many are results.
  std::size_t CountResultsAmongIntactSources() const {
    std::size_t done = 0;
    for (std::size_t i = 0; i < Recordings.size(); ++i) {
      Bytes bytes = testing::ReadFile(folder / Recordings[i].name);
      if (bytes == (*results)[i]) {
        ++done;
      } else {
        EXPECT_TRUE(bytes == (*originals)[i])
            << Recordings[i].name << " is neither its original nor its result";
      }
    }
    return done;
  }

  // Nothing but the sources and, after a crash, the working file.
  void ExpectNoOtherName(bool workingFileAllowed) const {
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
      std::string name = entry.path().filename().string();
      bool source = std::any_of(Recordings.begin(), Recordings.end(),
                                [&](const Recording& recording) { return recording.name == name; });
      EXPECT_TRUE(source || (name == "TEMPWAV1.WAV" && workingFileAllowed)) << name;
    }
  }

  Calibration RunUninterrupted() {
    PutOriginalsInPlace();
    FolderWatch watch(folder.Path());
    Calibration calibration;
    steady_clock::time_point start = steady_clock::now();
    testing::StartedProgram program(TARVEL_CLI, Arguments(),
                                    testing::ProgramSetting{folder.Path(), std::nullopt});
    while (std::optional<FolderEvent> event = watch.Next(program)) calibration.events.push_back(*event);
    testing::ProgramResult result = program.Wait();
    calibration.duration = steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_EQ(CountResultsAmongIntactSources(), Recordings.size());
    return calibration;
  }

  // Kills a run once `reachMoment` returns, checks what the kill left, then lets a new run finish the batch
  // from there. At least `resultsAtLeast` sources must have their results by the moment of the kill.
  void KillAt(const std::function<void(testing::StartedProgram&, FolderWatch&)>& reachMoment,
              std::size_t resultsAtLeast) {
    PutOriginalsInPlace();
    {
      FolderWatch watch(folder.Path());
      testing::StartedProgram program(TARVEL_CLI, Arguments(),
                                      testing::ProgramSetting{folder.Path(), std::nullopt});
      reachMoment(program, watch);
      program.Kill();
      testing::ProgramResult killed = program.Wait();
      EXPECT_TRUE(killed.signal == SIGKILL || killed.exitCode == 0) << killed.errors;
    }
    EXPECT_GE(CountResultsAmongIntactSources(), resultsAtLeast);
    ExpectNoOtherName(true);

    testing::ProgramResult rerun = testing::RunProgram(TARVEL_CLI, Arguments(), folder.Path());
    EXPECT_EQ(rerun.exitCode, 0) << rerun.errors;
    EXPECT_EQ(CountResultsAmongIntactSources(), Recordings.size());
    ExpectNoOtherName(false);
  }

  // A kill just after each phase of each file begins or ends, as the program's own file events show them.
  void KillAfterEveryFileEvent() {
    Calibration calibration = RunUninterrupted();
    ASSERT_FALSE(calibration.events.empty());
    std::size_t renames = 0;
    for (std::size_t i = 0; i < calibration.events.size(); ++i) {
      const FolderEvent& moment = calibration.events[i];
      if (moment.mask == IN_MOVED_TO) ++renames;
      SCOPED_TRACE("killed after event " + std::to_string(i) + " (" + std::to_string(moment.mask) + " " +
                   moment.name + ")");
      KillAt(
          [&, i](testing::StartedProgram& program, FolderWatch& watch) {
            for (std::size_t seen = 0; seen <= i; ++seen)
              ASSERT_TRUE(watch.Next(program)) << "the run ended early";
          },
          renames);
    }
  }

  static std::vector<Bytes>* originals;
  static std::vector<Bytes>* results;
  static testing::TempFolder* store;
  testing::TempFolder folder;
  bool anyWav = false;
};

std::vector<Bytes>* CrashSafety::originals = nullptr;
std::vector<Bytes>* CrashSafety::results = nullptr;
testing::TempFolder* CrashSafety::store = nullptr;

TEST_F(CrashSafety, AKillAfterAnyFileEventLeavesEverySourceOriginalOrComplete) { KillAfterEveryFileEvent(); }

// The rules of the any-WAV mode plan differently and place their results the same way.
TEST_F(CrashSafety, AKillAfterAnyFileEventOfTheAnyWavModeLeavesEverySourceOriginalOrComplete) {
  anyWav = true;
  KillAfterEveryFileEvent();
}

// Kills at moments spread over the whole run, which land inside the copies, the flushes and the renames.
TEST_F(CrashSafety, AKillAtAnyMomentLeavesEverySourceOriginalOrComplete) {
  steady_clock::duration run = RunUninterrupted().duration;
  for (int k = 0; k < DelayedKills; ++k) {
    steady_clock::duration delay = run * (2 * k + 1) / (2 * DelayedKills);
    SCOPED_TRACE("killed after " +
                 std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                 " µs");
    KillAt([delay](testing::StartedProgram&, FolderWatch&) { std::this_thread::sleep_for(delay); }, 0);
  }
}

}  // namespace
}  // namespace tarvel
