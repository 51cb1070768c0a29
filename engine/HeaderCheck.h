#pragma once

#include <variant>

#include "AudioLayout.h"
#include "File.h"

namespace tarvel {

// The first stage of a plan: checks the source's header against the rules, in the order its fields lie,
// and tells where its frames are, or why the source is rejected. Reads the header and nothing else.
// Under the any-file rules the container is told by the file's first bytes, never by its name. A FLAC
// stream's layout is that of its decoded samples, as FlacDecodedLayout lays them out.
std::variant<AudioLayout, Rejection> CheckHeader(File& source, LayoutRules rules);

}  // namespace tarvel
