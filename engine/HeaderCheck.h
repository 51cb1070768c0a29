#pragma once

#include <variant>

#include "AudioLayout.h"
#include "File.h"

namespace tarvel {

// The first stage of a plan: checks the source's header against the rules, in the order its fields lie,
// and tells where its frames are, or why the source is rejected. Reads the header and nothing else.
std::variant<AudioLayout, Rejection> CheckHeader(File& source, LayoutRules rules);

// The two rule sets behind it.
std::variant<AudioLayout, Rejection> CheckCanonicalHeader(File& source);
std::variant<AudioLayout, Rejection> WalkChunks(File& source);

}  // namespace tarvel
