#pragma once

#include <vector>

#include "Seed.h"

namespace tarvel::fuzz {

// Sources for the containers of the any-file rules beside RIFF (RF64 and BW64, Wave64, AIFF and AIFF-C),
// G.711 in each family, the chunks whose sample positions follow the cut, a million small chunks, and
// every rejection of the new readers.
std::vector<Seed> ContainerSeeds();

}  // namespace tarvel::fuzz
