#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioLayout.h"
#include "CutRules.h"
#include "File.h"
#include "WaveformSummary.h"
#include "WorkBuffer.h"

namespace tarvel {

// The main window's settings as a batch would read them for a file, and the width of the summaries.
struct PreviewSettings {
  LayoutRules rules = LayoutRules::Canonical;
  CutRules cut;
  std::size_t buckets = 0;
};

// What the preview shows of one file: the conversion's plan of it, and the waveform read from it.
struct PreviewRowState {
  std::string failure;    // the error that would end a batch at this file, or empty
  std::string rejection;  // the log line's reason for rejecting the file, or empty
  bool takenByAnyRules = false;  // rejected by the canonical layout, but "Accept any PCM file" takes it
  std::shared_ptr<const WaveformSummary> summary;
  std::uint32_t sampleRate = 0;
  std::uint16_t channels = 2;
  std::uint64_t frames = 0;
  std::uint64_t leadingFrames = 0;  // cut, as the plan counts them
  std::uint64_t trailingFrames = 0;
  std::uint64_t soundFrom = 0;  // the frames that the plan keeps without its margins
  std::uint64_t soundTo = 0;
  std::int32_t threshold = 0;        // the amplitude that the plan used for this file
  std::optional<double> floorLevel;  // the file's noise floor, where the threshold followed it

  bool Accepted() const { return failure.empty() && rejection.empty() && summary != nullptr; }
  std::uint64_t KeptFrom() const { return leadingFrames; }
  std::uint64_t KeptTo() const { return frames - trailingFrames; }
};

// The preview's reading, on a thread of its own: each file's summary, read once and kept for as long as
// the file stays as it was read, and each file's plan, made again whenever the settings change. Plans
// are made by the conversion's own planner, so that the preview shows what a batch would do.
class PreviewReader : public QObject {
 public:
  // Called on the reader's thread with each row as it is ready.
  using RowReady = std::function<void(std::uint64_t generation, std::size_t index, PreviewRowState row)>;

  explicit PreviewReader(RowReady ready);

  // On the reader's thread: plans `files` in their order under `settings`, as rows of `generation`, and
  // stops as soon as a later generation has been announced.
  void PlanRows(std::uint64_t generation, const std::vector<std::string>& files,
                const PreviewSettings& settings);

  // From any thread: rows of generations before this one are no longer wanted.
  void Announce(std::uint64_t generation) { latest_ = generation; }

  // From the window's thread: for as long as the lock is held, the reader has no file open, so that the
  // lock that every open takes keeps no one else from a file.
  std::unique_lock<std::mutex> Pause() { return std::unique_lock<std::mutex>(fileMutex_); }

  // How many summaries have been read from files, from any thread.
  int SummariesRead() const { return summariesRead_; }

 private:
  // What tells that a file is still the one that was read: its identity, size and time of change.
  struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
  };
  struct CachedSummary {
    FileStamp stamp;
    std::shared_ptr<const WaveformSummary> summary;  // null when the header is rejected
    std::uint32_t sampleRate = 0;
  };

  PreviewRowState PlanRow(const std::string& path, const PreviewSettings& settings);
  const CachedSummary& SummaryOf(File& source, const std::string& path, const PreviewSettings& settings);

  RowReady ready_;
  WorkBuffer buffer_;
  std::map<std::pair<std::string, LayoutRules>, CachedSummary> cache_;
  std::mutex fileMutex_;  // held while a file is open
  std::atomic<std::uint64_t> latest_ = 0;
  std::atomic<int> summariesRead_ = 0;
};

}  // namespace tarvel
