#pragma once

#include "Container.h"

namespace tarvel {

// Native FLAC: "fLaC", or an ID3v2 tag in front of it. Its layout is that of its decoded samples
// (FlacDecodedLayout), which the scans read; its plan is made by the FLAC unit (PlanFlacConversion), which
// lays out its frames itself. An Ogg stream that holds FLAC is claimed too, and rejected.
const AnyFileContainer& FlacContainer();

}  // namespace tarvel
