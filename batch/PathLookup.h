#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "File.h"

namespace tarvel {

// Looks up paths as stat() or lstat() does, each through the descriptor of its folder, which is kept while
// the paths that follow lie in the same folder: a walk or a sorted list names the files of one folder
// together, so a batch of them walks one name a file where whole paths would walk every folder above it
// again. Links are followed as stat() follows them, on the way and at the end, so that the answer is stat()'s
// own.
class PathLookup {
 public:
  // What a folder found missing, or found to be no folder, is taken for. A look-up between conversions
  // looks at it again, since the batch may make it meanwhile; a pass over the batch's list, during which
  // the run makes nothing, takes it as missing while the paths stay in it, and spares each of its names
  // a failed open.
  enum class Absence : std::uint8_t { LookedAtAgain, Kept };

  PathLookup() = default;
  explicit PathLookup(Absence absence) : absence_(absence) {}

  // stat() of `path`: whether it succeeded, with errno set where it did not.
  bool Stat(const std::string& path, struct stat& status) { return Look(path, status, 0); }

  // lstat() of `path`: the same, but a link at the path's end is answered for itself.
  bool LinkStat(const std::string& path, struct stat& status) {
    return Look(path, status, AT_SYMLINK_NOFOLLOW);
  }

 private:
  bool Look(const std::string& path, struct stat& status, int flags);

  Absence absence_ = Absence::LookedAtAgain;
  std::string folderPath_;  // as FolderOf gives it; "" for the current folder
  File folder_;             // open while the paths lie in `folderPath_`
  int missingError_ = 0;    // with Absence::Kept, why `folderPath_` could not be opened, or 0
};

}  // namespace tarvel
