#pragma once

#include "Container.h"

namespace tarvel {

// Wave64: the `riff` GUID, a 64-bit size, the `wave` GUID, then chunks of a GUID, a 64-bit size that
// counts the 24-byte header, and the payload, each starting on a multiple of 8 bytes.
const AnyFileContainer& Wave64Container();

}  // namespace tarvel
