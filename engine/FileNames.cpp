/*
 * Splits a path at its last "/" into a folder part that keeps the slash and a bare name, with "."
 * standing in for a missing folder.
 */
#include "FileNames.h"

namespace tarvel {

std::string BareName(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  // For "a/b/c.wav" this gives "a/b/", and for "/x" it gives "/", so the root stays openable.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string OpenableFolderOf(const std::string& path) {
  std::string folder = FolderOf(path);
  return folder.empty() ? "." : folder;
}

}  // namespace tarvel
