#pragma once

#include <string>

namespace tarvel {

// Gives the finished `result` the name `output` in one atomic rename, replacing any file of that name.
// When it replaces `source` itself, the result first takes the source's permission bits and reaches the
// disk, and the folder is flushed after the rename, so that the source is never lost, not even to a crash.
// Makes the folder, ending in "/", and every folder above it that is missing, as `mkdir -p` does.
void MakeFolders(const std::string& folder);

void PlaceResult(const std::string& result, const std::string& output, const std::string& source);

}  // namespace tarvel
