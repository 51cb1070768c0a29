#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace tarvel {

// The local files and folders of a drop, in its order, in the file system's encoding; the batch walks each
// folder as `tarvel-cli -R` does. Anything else is nothing to convert: a name that is gone, or an address
// on the network.
std::vector<std::string> LocalFilesOf(const QMimeData& dropped);

}  // namespace tarvel
