#pragma once

#include <cstdint>
#include <variant>

#include "AudioLayout.h"
#include "FieldEdits.h"
#include "File.h"
#include "ReadAhead.h"

namespace tarvel {

// The AIFF and AIFF-C reader: "FORM", a big-endian size, "AIFF" or "AIFC", then big-endian chunks in any
// order, among them `COMM` (the format) and `SSND` (the frames, after an offset and a block size).
std::variant<AudioLayout, Rejection> ReadAiff(File& source);
void EditAiffFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut, std::uint64_t from,
                    std::uint64_t to, FieldEdits& edits);

// The sample rate of an 80-bit IEEE extended value, rounded to the nearest integer; 0 where it is
// negative, not a number, or does not fit in 32 bits.
std::uint32_t RoundedSampleRate(const std::uint8_t* extended);

}  // namespace tarvel
