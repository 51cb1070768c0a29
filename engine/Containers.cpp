#include <array>
#include <cstring>

#include "AiffReader.h"
#include "HeaderCheck.h"
#include "Rf64Reader.h"
#include "RiffReader.h"
#include "Wave64Reader.h"

namespace tarvel {

namespace {

bool StartsWith(const std::array<std::uint8_t, 16>& first, const char* tag) {
  return std::memcmp(first.data(), tag, 4) == 0;
}

}  // namespace

std::variant<AudioLayout, Rejection> CheckHeader(File& source, LayoutRules rules) {
  if (rules == LayoutRules::Canonical) return CheckCanonicalHeader(source);
  std::array<std::uint8_t, 16> first{};
  source.ReadAt(0, first.data(), first.size());
  if (StartsWith(first, "RF64") || StartsWith(first, "BW64")) return ReadRf64(source);
  if (first == Wave64RiffGuid) return ReadWave64(source);
  if (StartsWith(first, "FORM")) return ReadAiff(source);
  return ReadRiff(source);
}

void EditChunkFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut,
                     std::uint64_t from, std::uint64_t to, FieldEdits& edits) {
  switch (layout.container) {
    case Container::Riff:
      return EditRiffFields(source, layout, cut, from, to, edits);
    case Container::Rf64:
      return EditRf64Fields(source, layout, cut, from, to, edits);
    case Container::Wave64:
      return EditWave64Fields(source, layout, cut, from, to, edits);
    case Container::Aiff:
      return EditAiffFields(source, layout, cut, from, to, edits);
  }
}

}  // namespace tarvel
