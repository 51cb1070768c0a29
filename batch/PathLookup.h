#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "File.h"

namespace tarvel {

// Looks up paths as stat() or lstat() does, each through the descriptor of its folder, which is kept while the paths
// that follow lie in the same folder: a walk or a sorted list names the files of one folder together, so a
// batch of them walks one name a file where whole paths would walk every folder above it again. Links are
// followed as stat() follows them, on the way and at the end, so that the answer is stat()'s own.
class PathLookup {
 public:
  // stat() of `path`: whether it succeeded, with errno set where it did not.
  bool Stat(const std::string& path, struct stat& status) { return Look(path, status, 0); }

  // lstat() of `path`: the same, but a link at the path's end is answered for itself.
  bool LinkStat(const std::string& path, struct stat& status) {
    return Look(path, status, AT_SYMLINK_NOFOLLOW);
  }

 private:
  bool Look(const std::string& path, struct stat& status, int flags);

  std::string folderPath_;  // as FolderOf gives it; "" for the current folder
  File folder_;             // open while the paths lie in `folderPath_`
};

}  // namespace tarvel
