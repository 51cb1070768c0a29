#pragma once

#include <string>

namespace tarvel {

// The file-name part of a path: what follows its last "/" (the whole path when it has none).
std::string BareName(const std::string& path);

// The folder part of a path, ending in "/", or "" for a path without one.
std::string FolderOf(const std::string& path);

// The folder a path lies in, as a path that can be opened: "." for a path without a folder part.
std::string OpenableFolderOf(const std::string& path);

}  // namespace tarvel
