#pragma once

#include <variant>

#include "AudioLayout.h"
#include "FieldEdits.h"
#include "File.h"
#include "ReadAhead.h"

namespace tarvel {

// The RF64 and BW64 reader: "RF64" or "BW64", a 32-bit size, "WAVE", then a ds64 chunk that holds the
// 64-bit sizes, then the chunks as RIFF has them.
std::variant<AudioLayout, Rejection> ReadRf64(File& source);
void EditRf64Fields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits);

}  // namespace tarvel
