#pragma once

#include <cstdint>
#include <variant>

#include "AudioLayout.h"
#include "FieldEdits.h"
#include "File.h"
#include "ReadAhead.h"

namespace tarvel {

// The first stage of a plan: checks the source's header against the rules, in the order its fields lie,
// and tells where its frames are, or why the source is rejected. Reads the header and nothing else.
// Under the any-file rules the container is told by the file's first bytes, never by its name.
std::variant<AudioLayout, Rejection> CheckHeader(File& source, LayoutRules rules);

// The canonical rule set behind it.
std::variant<AudioLayout, Rejection> CheckCanonicalHeader(File& source);

// Writes the fields that follow the cut, by the rules of the source's container, in the chunks that lie
// in the source's run [from, to): the run before the frames or the one after them.
void EditChunkFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut,
                     std::uint64_t from, std::uint64_t to, FieldEdits& edits);

}  // namespace tarvel
