#include "FileList.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FolderWalk.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

const char* const StandardInputName = "-";

struct FileCloser {
  void operator()(std::FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};

// The buffer that getdelim grows as it needs, freed on every path out.
struct LineBuffer {
  LineBuffer() = default;
  LineBuffer(const LineBuffer&) = delete;
  LineBuffer& operator=(const LineBuffer&) = delete;
  ~LineBuffer() { std::free(data); }

  char* data = nullptr;
  std::size_t capacity = 0;
};

void ReadNames(std::FILE* list, const std::string& name, char separator, std::vector<std::string>& files) {
  LineBuffer line;
  ssize_t length;
  while ((length = ::getdelim(&line.data, &line.capacity, separator, list)) >= 0) {
    std::string entry(line.data, static_cast<std::size_t>(length));
    if (!entry.empty() && entry.back() == separator) entry.pop_back();
    if (!entry.empty()) files.push_back(std::move(entry));
  }
  if (std::ferror(list)) {
    throw TarvelError("Cannot read file " + name + " (" + std::strerror(errno) + ")", errno);
  }
}

}  // namespace

std::vector<std::string> GatherFiles(const CommandLine& commandLine) {
  std::vector<std::string> files = commandLine.files;
  if (!commandLine.filesFrom) return files;
  const std::string& name = *commandLine.filesFrom;
  std::unique_ptr<std::FILE, FileCloser> list(name == StandardInputName ? stdin
                                                                        : std::fopen(name.c_str(), "rb"));
  if (!list) throw TarvelError("Cannot open file " + name + " (" + std::strerror(errno) + ")", errno);
  ReadNames(list.get(), name, commandLine.nullSeparated ? '\0' : '\n', files);
  files.shrink_to_fit();  // held while the batch lists its sources: no room beyond the names
  return files;
}

std::optional<UsageError> RefuseFolders(const CommandLine& commandLine,
                                        const std::vector<std::string>& files) {
  if (commandLine.recursive) return std::nullopt;
  for (const std::string& file : files) {
    if (IsFolder(file)) return UsageError{"'" + file + "' is a folder (use -R to convert the files in it)"};
  }
  return std::nullopt;
}

std::optional<UsageError> RefuseOutputFolderAsSource(const CommandLine& commandLine,
                                                     const std::vector<std::string>& files) {
  struct stat output {};
  if (!commandLine.recursive || commandLine.outputFolder.empty() ||
      ::stat(commandLine.outputFolder.c_str(), &output) != 0 || !S_ISDIR(output.st_mode)) {
    return std::nullopt;
  }
  for (const std::string& file : files) {
    struct stat walked {};
    if (::stat(file.c_str(), &walked) == 0 && walked.st_dev == output.st_dev && walked.st_ino == output.st_ino) {
      return UsageError{"the output folder '" + commandLine.outputFolder + "' is the folder to convert"};
    }
  }
  return std::nullopt;
}

}  // namespace tarvel
