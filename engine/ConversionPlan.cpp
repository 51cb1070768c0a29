#include "ConversionPlan.h"

#include <cmath>

#include "EndMargin.h"
#include "FlacContainer.h"
#include "FlacConversion.h"
#include "HeaderCheck.h"
#include "LoudFrames.h"
#include "SilenceScan.h"
#include "SizeFixup.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// The back-off's lower threshold T * 10^(-DB/20), unrounded; none without a back-off, or with a threshold
// below 0, which no level lies at or below.
double LowerThreshold(const FileThreshold& threshold) {
  if (threshold.backOffDb <= 0 || threshold.threshold < 0) return -1;
  return threshold.threshold * std::pow(10.0, -threshold.backOffDb / 20.0);
}

// A source of at most this size is read whole by one call, and the plan and the copy take every byte from
// what that call read: a small file then costs one read, and its result one write (see WriteResult).
constexpr std::uint64_t WholeReadSize = 256 * 1024;

// A larger canonical source's header and the first block of its scan are read by one call and kept while
// it is planned. After the plan every read goes to the file again, so that a source cut short since then
// is told by the reads of the copy, of the comparison with the result, and of the preview. A small source
// kept whole stays kept until it is closed: its result is then made from the very bytes that were planned,
// and a replacement still finds a source changed since its open by the check before it is placed.
class HeadKeptForPlan {
 public:
  HeadKeptForPlan(File& source, LayoutRules rules) : source_(source), whole_(source.Size() <= WholeReadSize) {
    if (whole_) {
      source_.KeepHead(source.Size());
    } else if (rules == LayoutRules::Canonical) {
      source_.KeepHead(HeaderSize + FirstBlockSize);
    }
  }
  HeadKeptForPlan(const HeadKeptForPlan&) = delete;
  HeadKeptForPlan& operator=(const HeadKeptForPlan&) = delete;
  ~HeadKeptForPlan() {
    if (!whole_) source_.DropHead();
  }

 private:
  File& source_;
  bool whole_;
};

}  // namespace

std::uint64_t ConversionPlan::ResultSize() const {
  std::uint64_t size = 0;
  for (const ResultPiece& piece : pieces) size += LengthOf(piece);
  return size;
}

void ConversionPlan::AddSourceRange(std::uint64_t from, std::uint64_t to) {
  if (to > from) pieces.emplace_back(SourceRange{from, to - from});
}

void ConversionPlan::AddEditedRange(std::uint64_t from, std::uint64_t to) {
  if (to > from) pieces.emplace_back(EditedRange{from, to - from});
}

ScannedCut ScanForCut(SampleSource& source, const AudioLayout& layout, const CutRules& cut,
                      std::uint8_t* buffer) {
  FileThreshold threshold = ResolveThreshold(source, layout, cut);
  CutDurations durations = cut.durations;
  if (cut.options.endMarginFollows) durations.keepEndMs = EndMarginOf(source, layout, threshold);
  FrameLevel level(layout.format, layout.channels, threshold.threshold, threshold.level, layout.sampleRate);
  CutStages stages{.level = level,
                   .frames = CutFramesAt(durations, layout.sampleRate),
                   .lowerThreshold = LowerThreshold(threshold),
                   .zeroCross = cut.options.zeroCross,
                   .crossingReach = CrossingReach(layout.sampleRate),
                   .ends = cut.options.ends};
  // What the threshold stage proved holds no sound, a scan would only read whole once more to find none.
  LeadingCut leading =
      threshold.holdsNoSound ? NoSoundIn(layout) : ScanLeadingSilence(source, layout, stages, buffer);
  KeptAudio kept = SearchTrailingSilence(source, layout, leading, stages, buffer);
  return {threshold, kept};
}

// A FLAC stream is planned by its own unit, which scans its decoded samples and lays out its frames.
std::variant<ConversionPlan, Rejection> PlanConversion(File& source, LayoutRules rules, const CutRules& cut,
                                                       std::uint8_t* buffer, Reflink reflink) {
  HeadKeptForPlan head(source, rules);
  std::variant<AudioLayout, Rejection> checked = CheckHeader(source, rules);
  if (const auto* rejection = std::get_if<Rejection>(&checked)) return *rejection;
  const AudioLayout& layout = std::get<AudioLayout>(checked);
  if (layout.container == &FlacContainer()) return PlanFlacConversion(source, cut, buffer, reflink);
  ScannedCut scanned = ScanForCut(source, layout, cut, buffer);
  if (reflink == Reflink::Auto && !source.CanShareBlocks()) reflink = Reflink::Never;
  ConversionPlan plan = FixSizes(source, layout, scanned.kept, reflink);
  plan.threshold = scanned.threshold;
  return plan;
}

}  // namespace tarvel
