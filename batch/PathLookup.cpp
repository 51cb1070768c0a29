#include "PathLookup.h"

#include <fcntl.h>

#include <cerrno>

#include "FileNames.h"

namespace tarvel {

bool PathLookup::Look(const std::string& path, struct stat& status, int flags) {
  std::string folder = FolderOf(path);
  std::string name = BareName(path);
  // A path that ends in "/" has no name to look up in its folder, and the current folder needs no opening.
  if (name.empty() || folder.empty()) return ::fstatat(AT_FDCWD, path.c_str(), &status, flags) == 0;
  if (missingError_ != 0 && folder == folderPath_) {
    errno = missingError_;
    return false;
  }
  if (!folder_.IsOpen() || folder != folderPath_) {
    folder_.Close();
    missingError_ = 0;
    if (int error = folder_.Open(folder, FileAccess::Lookup); error != 0) {
      // A folder that is not there, or is no folder, fails the look-up of the path as it fails here; it
      // is kept so only where the absence is (see Absence). Any other failure leaves the path to stat()
      // itself.
      if (error == ENOENT || error == ENOTDIR) {
        if (absence_ == Absence::Kept) {
          folderPath_ = folder;
          missingError_ = error;
        }
        errno = error;
        return false;
      }
      return ::fstatat(AT_FDCWD, path.c_str(), &status, flags) == 0;
    }
    folderPath_ = folder;
  }
  return ::fstatat(folder_.Descriptor(), name.c_str(), &status, flags) == 0;
}

}  // namespace tarvel
