#pragma once

#include <vector>

#include "Seed.h"

namespace tarvel::fuzz {

// FLAC streams for the any-file rules, written by libFLAC: silence, a tone and silence again, in several
// widths, channel counts and block sizes, with every kind of metadata block, numbered by frames and by
// samples, with an ID3v2 tag in front and an ID3v1 tag after; and the head of an Ogg FLAC stream.
std::vector<Seed> FlacSeeds();

}  // namespace tarvel::fuzz
