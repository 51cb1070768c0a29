#pragma once

#include <cstdint>

namespace tarvel {

// The 16-bit value of a G.711 byte, as ITU-T G.711 decodes it: mu-law to -32124..32124, A-law to
// -32256..32256.
std::int16_t DecodeMuLaw(std::uint8_t byte);
std::int16_t DecodeALaw(std::uint8_t byte);

}  // namespace tarvel
