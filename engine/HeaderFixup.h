#pragma once

#include <string>

namespace tarvel {

// Rewrites the RIFF size and the data size of a trimmed file from its length, in place.
void AdjustHeaderFile(const std::string& fileName);

}  // namespace tarvel
