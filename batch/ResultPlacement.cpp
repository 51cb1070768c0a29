#include "ResultPlacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

[[noreturn]] void ThrowRenameError(const std::string& result, const std::string& output, int error) {
  throw TarvelError("Cannot rename file " + result + " to " + output + " (" + std::strerror(error) + ")",
                    error);
}

}  // namespace

// A step that is there already must be a folder (or a link to one, since the path is the user's): a file
// of that name would otherwise surface only as a working file that cannot be made in it.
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

WorkingFile::WorkingFile(const File& folder, const std::string& folderPath)
    : folder_(folder), path_(folderPath + WorkFileName) {}

// Removed by its name in its folder, which the run holds: no one else can have put a file there since.
WorkingFile::~WorkingFile() {
  if (exists_) ::unlinkat(folder_.Descriptor(), WorkFileName, 0);
}

void WorkingFile::Create(const File& source, unsigned mode) {
  int error = file_.CreateIn(folder_, WorkFileName, path_, mode, source);
  if (error != 0) throw TarvelError("Cannot create file " + path_, error, std::strerror(error));
  exists_ = true;
}

// A result whose name is free takes it by a rename that cannot replace anything, with no look at the name
// first. A file system that cannot rename so (FAT through FUSE gives EINVAL) tells the caller that the name
// may be taken, so that the caller looks at the name, as every rename did before.
bool WorkingFile::PlaceAs(const std::string& output, const std::string& outputPath, bool replace) {
  int folder = folder_.Descriptor();
  if (!replace) {
    if (::renameat2(folder, WorkFileName, folder, output.c_str(), RENAME_NOREPLACE) == 0) {
      exists_ = false;
      return true;
    }
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) ThrowRenameError(path_, outputPath, errno);
    return false;
  }
  if (::renameat(folder, WorkFileName, folder, output.c_str()) != 0)
    ThrowRenameError(path_, outputPath, errno);
  exists_ = false;
  return true;
}

void FlushFolder(const File& folder, const std::string& folderPath) {
  if (::fsync(folder.Descriptor()) != 0) {
    int error = errno;
    std::string shown = folderPath.empty() ? "." : folderPath;
    throw TarvelError("Cannot write folder " + shown + " (" + std::strerror(error) + ")", error);
  }
}

}  // namespace tarvel
