#include "ConversionPlan.h"

#include "HeaderCheck.h"
#include "SilenceScan.h"
#include "SizeFixup.h"

namespace tarvel {

namespace {

struct PieceSize {
  std::uint64_t operator()(const std::vector<std::uint8_t>& bytes) const { return bytes.size(); }
  std::uint64_t operator()(const SourceRange& range) const { return range.length; }
  std::uint64_t operator()(const EditedRange& range) const { return range.length; }
};

}  // namespace

std::uint64_t ConversionPlan::ResultSize() const {
  std::uint64_t size = 0;
  for (const ResultPiece& piece : pieces) size += std::visit(PieceSize{}, piece);
  return size;
}

std::variant<ConversionPlan, Rejection> PlanConversion(File& source, LayoutRules rules, const CutRules& cut,
                                                       std::uint8_t* buffer) {
  std::variant<AudioLayout, Rejection> checked = CheckHeader(source, rules);
  if (const auto* rejection = std::get_if<Rejection>(&checked)) return *rejection;
  const AudioLayout& layout = std::get<AudioLayout>(checked);
  SilenceTest test(layout.format, cut.SilenceThreshold);
  CutFrames frames = CutFramesAt(cut.durations, layout.sampleRate);
  LeadingCut leading = ScanLeadingSilence(source, layout, test, frames, buffer);
  KeptAudio kept = SearchTrailingSilence(source, layout, leading, test, frames, buffer);
  return FixSizes(layout, kept);
}

}  // namespace tarvel
