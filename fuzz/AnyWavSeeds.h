#pragma once

#include <vector>

#include "Seed.h"

namespace tarvel::fuzz {

// Sources for the rules that take any PCM WAV: every sample format in one, two and six channels, the
// chunk layouts the walk treats apart, the size placeholders, the patched chunks, and every rejection.
std::vector<Seed> AnyWavSeeds();

}  // namespace tarvel::fuzz
