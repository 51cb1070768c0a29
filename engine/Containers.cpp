#include <algorithm>
#include <array>

#include "AiffContainer.h"
#include "CanonicalContainer.h"
#include "FlacContainer.h"
#include "HeaderCheck.h"
#include "Rf64Container.h"
#include "RiffContainer.h"
#include "Wave64Container.h"

namespace tarvel {

namespace {

// The containers of the any-file rules, in the order they are asked whether a file is theirs. RIFF claims
// every file and so comes last: a file of no container is read as RIFF, whose reader names what it lacks.
const AnyFileContainer& ContainerOf(const LeadBytes& first) {
  static const std::array<const AnyFileContainer*, 5> containers{
      &Rf64Container(), &Wave64Container(), &AiffContainer(), &FlacContainer(), &RiffContainer()};
  return **std::find_if(containers.begin(), containers.end(),
                        [&](const AnyFileContainer* container) { return container->Claims(first); });
}

}  // namespace

std::variant<AudioLayout, Rejection> CheckHeader(File& source, LayoutRules rules) {
  if (rules == LayoutRules::Canonical) return CanonicalContainer().Read(source);
  LeadBytes first{};
  source.ReadAt(0, first.data(), first.size());
  return ContainerOf(first).Read(source);
}

}  // namespace tarvel
