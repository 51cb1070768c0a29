#include "FlacContainer.h"

#include "FlacStream.h"
#include "FourCC.h"
#include "RejectionReasons.h"

namespace tarvel {

namespace {

constexpr FourCC OggTag{"OggS"};

class Flac final : public AnyFileContainer {
 public:
  bool Claims(const LeadBytes& first) const override {
    return StartsAsFlac(first.data(), first.size()) || HasTag(first.data(), OggTag);
  }

  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    LeadBytes first{};
    source.ReadAt(0, first.data(), first.size());
    if (HasTag(first.data(), OggTag)) {
      return Rejected(IsOggFlac(source) ? UnsupportedContainer : NoRiffIdentifier);
    }
    std::variant<FlacStreamEnds, Rejection> found = FindFlacStreamEnds(source);
    if (const auto* rejection = std::get_if<Rejection>(&found)) return *rejection;
    return FlacDecodedLayout(std::get<FlacStreamEnds>(found), source.Size());
  }

  // The frames carry new numbers and CRCs: no block of the result is the source's.
  std::optional<PadShape> Pad() const override { return std::nullopt; }

  // Never asked: the FLAC unit plans the whole result.
  void LayOut(File&, const AudioLayout&, const KeptAudio&, std::uint64_t, ConversionPlan&) const override {}

  // Its plan holds no edited ranges.
  void EditFields(ReadAhead&, const AudioLayout&, const CutPositions&, std::uint64_t, std::uint64_t,
                  FieldEdits&) const override {}
};

}  // namespace

const AnyFileContainer& FlacContainer() {
  static const Flac container;
  return container;
}

}  // namespace tarvel
