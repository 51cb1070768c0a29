/*
 * Builds the preview's rows on the reader's thread. PlanRows walks the files in order and calls
 * PlanRow for each under the file mutex. PlanRow opens the file, takes its waveform summary from
 * SummaryOf's cache and asks PlanConversion for the plan; the row then goes to the callback
 * outside the lock. The cache is keyed by path and layout rules and is kept while the file's stat
 * stamp is unchanged, so a change of settings makes new plans without reading the waveforms again.
 */
#include "PreviewReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <variant>

#include "BatchConversion.h"
#include "ConversionPlan.h"
#include "File.h"
#include "HeaderCheck.h"
#include "TarvelError.h"

namespace tarvel {

// The work buffer is allocated once here and reused by every plan and summary that this reader
// makes.
PreviewReader::PreviewReader(RowReady ready) : ready_(std::move(ready)), buffer_(AllocateWorkBuffer()) {}

void PreviewReader::PlanRows(std::uint64_t generation, const std::vector<std::string>& files,
                             const PreviewSettings& settings) {
  for (std::size_t i = 0; i < files.size(); ++i) {
    PreviewRowState row;
    {
      std::lock_guard<std::mutex> open(fileMutex_);
      // This is checked under the lock, before the file opens. Once a later generation is
      // announced, no further file of this one is opened and its remaining rows are never sent.
      if (latest_ != generation) return;
      row = PlanRow(files[i], settings);
    }
    // The callback runs after the lock is released, so a Pause from the window's thread never
    // waits on it.
    ready_(generation, i, std::move(row));
  }
}

// A file that cannot be opened or read is shown as the error that a batch would stop at.
PreviewRowState PreviewReader::PlanRow(const std::string& path, const PreviewSettings& settings) {
  PreviewRowState row;
  try {
    File source;
    if (source.Open(path, FileAccess::Read) != 0) throw TarvelError("Cannot open file " + path);
    const CachedSummary& cached = SummaryOf(source, path, settings);
    std::variant<ConversionPlan, Rejection> planned =
        PlanConversion(source, settings.rules, settings.cut, buffer_.get());
    if (const auto* rejection = std::get_if<Rejection>(&planned)) {
      row.rejection = rejection->reason;
      row.takenByAnyRules = settings.rules == LayoutRules::Canonical && TakenByAnyRules(source);
      return row;
    }
    if (cached.summary == nullptr) {
      throw TarvelError("File changed while read: " + path);
    }
    const ConversionPlan& plan = std::get<ConversionPlan>(planned);
    row.summary = cached.summary;
    row.sampleRate = cached.sampleRate;
    row.channels = plan.channels;
    row.frames = cached.summary->frames;
    row.leadingFrames = std::min(plan.LeadingSamplesRemoved, row.frames);
    // Clamped so that the two cuts never add up to more than the file. With 1000 frames, 600
    // leading and 700 trailing, trailing becomes 400, and KeptFrom and KeptTo are both 600.
    row.trailingFrames = std::min(plan.TrailingSamplesRemoved, row.frames - row.leadingFrames);
    row.soundFrom = std::min(plan.SoundStart, row.frames);
    row.soundTo = row.frames - std::min(plan.FramesAfterSound, row.frames - row.soundFrom);
    row.threshold = plan.threshold.threshold;
    row.floorLevel = plan.threshold.floorLevel;
  } catch (const TarvelError& error) {
    // Reset, so that fields filled before the throw are not shown beside the failure.
    row = PreviewRowState{};
    row.failure = error.what();
  }
  return row;
}

// A summary is read by the layout of the rules it was asked under, and read again only when the file has
// changed since: another identity, size or time of change.
const PreviewReader::CachedSummary& PreviewReader::SummaryOf(File& source, const std::string& path,
                                                             const PreviewSettings& settings) {
  struct stat status {};
  FileStamp stamp;
  if (::stat(path.c_str(), &status) == 0) {
    stamp = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
             static_cast<std::uint64_t>(status.st_size),
             static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
  }
  auto key = std::make_pair(path, settings.rules);
  auto cached = cache_.find(key);
  if (cached != cache_.end() && cached->second.stamp == stamp) return cached->second;

  CachedSummary fresh;
  fresh.stamp = stamp;
  std::variant<AudioLayout, Rejection> checked = CheckHeader(source, settings.rules);
  if (const auto* layout = std::get_if<AudioLayout>(&checked)) {
    fresh.summary = std::make_shared<const WaveformSummary>(
        SummarizeWaveform(source, *layout, 0, layout->WholeFrames(), settings.buckets, buffer_.get()));
    fresh.sampleRate = layout->sampleRate;
    ++summariesRead_;
  }
  return cache_[key] = std::move(fresh);
}

}  // namespace tarvel
