#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarvel {

// One file of a batch, as the list of the batch found it.
struct BatchSource {
  std::string path;  // as it is opened
  // Where its place under an output folder begins in `path`: after the folder it was found in by a walk,
  // or after the last "/" of a file named by itself.
  std::size_t placeStart = 0;
  // A walked `_NAME` beside its `NAME`: the result of an earlier run, left as it is.
  bool earlierResult = false;

  std::string Place() const { return path.substr(placeStart); }
};

struct WalkRules {
  bool skipEarlierResults = false;  // the new-files mode, its results beside their sources
  std::string excludedFolder;       // a folder never entered (the output folder), or ""
};

// Whether the path leads to a folder, after links.
bool IsFolder(const std::string& path);

// The files of a batch: each chosen file as it is, and in its place the WAV and AIFF files found in each
// chosen folder and the folders below it, depth-first, the names of each folder in byte order. Names that
// begin with "." and the working-file names are skipped, and links to folders are not followed. The whole
// list is taken before a file is converted, so a result made during the batch is never picked up.
std::vector<BatchSource> ListSources(const std::vector<std::string>& chosen, const WalkRules& rules);

}  // namespace tarvel
