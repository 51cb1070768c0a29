#pragma once

#include <string>

#include "File.h"

namespace tarvel {

// Makes the folder, ending in "/", and every folder above it that is missing, as `mkdir -p` does. The path
// is the user's, and is followed as named.
void MakeFolders(const std::string& folder);

// The file that receives a result, in the open folder that also receives the result, so that placing it
// is one rename within that folder. It is removed on every path out of its scope unless it was placed:
// an error, a full disk, a stop, a result that is refused.
class WorkingFile {
 public:
  // `folderPath` is the folder's path ending in "/", or "" for the current folder, for messages.
  WorkingFile(const File& folder, const std::string& folderPath);
  WorkingFile(const WorkingFile&) = delete;
  WorkingFile& operator=(const WorkingFile&) = delete;
  ~WorkingFile();

  // Creates it with the permission bits `mode` as the umask leaves them; raises "Cannot create file"
  // when it cannot be made.
  void Create(const File& source, unsigned mode);
  File& Handle() { return file_; }
  const std::string& Path() const { return path_; }

  // Gives it the name `output` in its folder by one atomic rename; `outputPath` names it in messages.
  // Without `replace`, only a name that is free is taken: false when it is taken, and the working file
  // stays. With it, whatever file has that name is replaced.
  bool PlaceAs(const std::string& output, const std::string& outputPath, bool replace);

 private:
  const File& folder_;
  std::string path_;
  File file_;
  bool exists_ = false;
};

// Flushes the folder's entries to the disk, after a rename that replaced a source.
void FlushFolder(const File& folder, const std::string& folderPath);

}  // namespace tarvel
