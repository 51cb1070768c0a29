#pragma once

#include "Container.h"

namespace tarvel {

// The canonical rules' one layout: the 44-byte header of a RIFF form with a 16-byte format chunk and the
// head of the data chunk, 16-bit stereo PCM, and every byte after it counted as frames.
const Container& CanonicalContainer();

}  // namespace tarvel
