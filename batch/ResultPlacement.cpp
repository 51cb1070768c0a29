#include "ResultPlacement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "File.h"
#include "FileNames.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

[[noreturn]] void ThrowRenameError(const std::string& result, const std::string& output, int error) {
  throw TarvelError("Cannot rename file " + result + " to " + output + " (" + std::strerror(error) + ")",
                    error);
}

void FlushFolderOf(const std::string& path) {
  std::string folder = OpenableFolderOf(path);
  File handle;
  if (int error = handle.Open(folder, FileAccess::Folder); error != 0) {
    throw TarvelError("Cannot write folder " + folder + " (" + std::strerror(error) + ")", error);
  }
  handle.Sync();
  handle.Close();
}

// Gives the result the permission bits of the source it is about to replace, unless it has them already,
// and flushes it to the disk. A file system that gives every file the same bits (FAT through FUSE) may
// have no way to set them at all. Returns 0, or the errno of the step that failed.
int PrepareReplacement(const std::string& result, const std::string& source) {
  File original;
  if (int error = original.Open(source, FileAccess::Read); error != 0) return error;
  File replacement;
  if (int error = replacement.Open(result, FileAccess::Update); error != 0) return error;
  try {
    unsigned mode = original.Mode();
    if (replacement.Mode() != mode) replacement.SetMode(mode);
    replacement.Sync();
    replacement.Close();
  } catch (const TarvelError& failure) {
    return failure.SystemError();
  }
  return 0;
}

}  // namespace

// A step that is there already must be a folder (or a link to one): a file of that name would otherwise
// surface only as a working file that cannot be made in it.
void MakeFolders(const std::string& folder) {
  for (std::string::size_type slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    std::string step = folder.substr(0, slash);
    int error = ::mkdir(step.c_str(), 0777) == 0 ? 0 : errno;
    struct stat status {};
    if (error == EEXIST) error = ::stat(step.c_str(), &status) == 0 && !S_ISDIR(status.st_mode) ? ENOTDIR : 0;
    if (error != 0)
      throw TarvelError("Cannot create folder " + step + " (" + std::strerror(error) + ")", error);
  }
}

// A result whose name is free takes it by a rename that cannot replace anything, with no look at the name
// first; only a name that is taken must be told apart from the source. A file system that cannot rename so
// has the name looked at, as every rename did before.
void PlaceResult(const std::string& result, const std::string& output, const std::string& source) {
  if (::renameat2(AT_FDCWD, result.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) ThrowRenameError(result, output, errno);
  bool replacesSource = AreSameFile(output, source);
  if (replacesSource) {
    if (int error = PrepareReplacement(result, source); error != 0) ThrowRenameError(result, output, error);
  }
  if (std::rename(result.c_str(), output.c_str()) != 0) ThrowRenameError(result, output, errno);
  if (replacesSource) FlushFolderOf(output);
}

}  // namespace tarvel
