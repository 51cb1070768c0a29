#pragma once

#include <string>
#include <vector>

class QMimeData;

namespace tarvel {

// The local files of a drop, in its order, in the file system's encoding. Anything else is no file to
// convert: a folder, a name that is gone, or an address on the network.
std::vector<std::string> LocalFilesOf(const QMimeData& dropped);

}  // namespace tarvel
