#pragma once

#include "Container.h"

namespace tarvel {

// RF64 and BW64: "RF64" or "BW64", a 32-bit size, "WAVE", then a ds64 chunk that holds the 64-bit sizes,
// then the chunks as RIFF has them.
const AnyFileContainer& Rf64Container();

}  // namespace tarvel
