#include "FileList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "PathLookup.h"
#include "StopRequest.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

const char* const StandardInputName = "-";

// A name that no path can be longer than; the names a list may hold, empty ones counted, so that an
// endless list of empty names ends too; and the block the list is read in.
constexpr std::size_t LongestName = PATH_MAX;
constexpr std::uint64_t MostNames = 100'000'000;
constexpr std::size_t ListBlock = 64 * 1024;

// The list's descriptor, closed on every path out unless it is standard input.
struct ListDescriptor {
  ListDescriptor(const ListDescriptor&) = delete;
  ListDescriptor& operator=(const ListDescriptor&) = delete;
  explicit ListDescriptor(int descriptor) : fd(descriptor) {}
  ~ListDescriptor() {
    if (fd > STDERR_FILENO) ::close(fd);
  }
  int fd;
};

[[noreturn]] void ThrowListError(const std::string& list, const std::string& reason, int error = 0) {
  throw TarvelError("Cannot read file " + list + " (" + reason + ")", error);
}

// Reads the names block by block, so that no name grows past LongestName and no read waits for more than
// a block: the memory is the names' own, in one block of them.
class NameReader {
 public:
  NameReader(const std::string& list, char separator, NameBlock& names)
      : list_(list), separator_(separator), names_(names) {}

  std::optional<UsageError> Read(int fd) {
    std::vector<char> block(ListBlock);
    for (;;) {
      ssize_t got = ::read(fd, block.data(), block.size());
      if (got < 0 && errno == EINTR && !StopRequested()) continue;
      if (got < 0) ThrowListError(list_, std::strerror(errno), errno);
      if (got == 0) break;
      if (std::optional<UsageError> error = Take(block.data(), static_cast<std::size_t>(got))) return error;
    }
    if (names_.PendingSize() > 0) EndName();
    return std::nullopt;
  }

 private:
  std::optional<UsageError> Take(const char* data, std::size_t size) {
    while (size > 0) {
      const void* found = std::memchr(data, separator_, size);
      std::size_t part = found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
      if (names_.PendingSize() + part > LongestName) {
        return UsageError{Where() + " is longer than " + std::to_string(LongestName) + " bytes"};
      }
      // A line of a list of lines that holds a NUL byte names no file, since no path holds one: most often
      // it is a list of names ended by NUL bytes, read without -0.
      if (separator_ != '\0' && std::memchr(data, '\0', part) != nullptr) {
        return UsageError{Where() + " holds a NUL byte (see -0)"};
      }
      names_.Append(std::string_view(data, part));
      if (!found) break;
      EndName();
      data += part + 1;
      size -= part + 1;
    }
    return std::nullopt;
  }

  void EndName() {
    if (++count_ > MostNames) ThrowListError(list_, "more than " + std::to_string(MostNames) + " names");
    if (names_.PendingSize() > 0) names_.EndName();
  }

  // The name being read, as a message names it.
  std::string Where() const {
    return std::string(separator_ == '\0' ? "name " : "line ") + std::to_string(count_ + 1) + " of '" +
           list_ + "'";
  }

  const std::string& list_;
  char separator_;
  NameBlock& names_;
  std::uint64_t count_ = 0;
};

// A device gives no end (/dev/zero, /dev/urandom); a terminal is typed into, and ends with ^D.
bool IsList(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return true;  // the read says why
  bool device = S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode);
  return !device || ::isatty(fd) == 1;
}

}  // namespace

std::variant<NameBlock, UsageError> GatherFiles(const CommandLine& commandLine) {
  NameBlock files;
  for (const std::string& file : commandLine.files) files.Add(file);
  if (!commandLine.filesFrom) return files;
  const std::string& name = *commandLine.filesFrom;
  int fd = name == StandardInputName ? STDIN_FILENO : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw TarvelError("Cannot open file " + name + " (" + std::strerror(errno) + ")", errno);
  ListDescriptor list(fd);
  if (!IsList(fd)) return UsageError{"'" + name + "' is not a list of names"};
  try {
    if (std::optional<UsageError> error =
            NameReader(name, commandLine.nullSeparated ? '\0' : '\n', files).Read(fd)) {
      return *error;
    }
  } catch (const std::bad_alloc&) {
    ThrowListError(name, std::strerror(ENOMEM), ENOMEM);
  }
  return files;
}

std::optional<UsageError> RefuseFolders(const CommandLine& commandLine, const NameBlock& files) {
  if (commandLine.recursive) return std::nullopt;
  PathLookup lookup;
  for (std::uint64_t at = 0; at < files.Size(); at = files.Next(at)) {
    std::string file = files.StringAt(at);
    struct stat status {};
    if (lookup.Stat(file, status) && S_ISDIR(status.st_mode)) {
      return UsageError{"'" + file + "' is a folder (use -R to convert the files in it)"};
    }
  }
  return std::nullopt;
}

std::optional<UsageError> RefuseOutputFolderAsSource(const CommandLine& commandLine, const NameBlock& files) {
  struct stat output {};
  if (!commandLine.recursive || commandLine.outputFolder.empty() ||
      ::stat(commandLine.outputFolder.c_str(), &output) != 0 || !S_ISDIR(output.st_mode)) {
    return std::nullopt;
  }
  for (std::uint64_t at = 0; at < files.Size(); at = files.Next(at)) {
    struct stat walked {};
    if (::stat(files.At(at), &walked) == 0 && walked.st_dev == output.st_dev &&
        walked.st_ino == output.st_ino) {
      return UsageError{"the output folder '" + commandLine.outputFolder + "' is the folder to convert"};
    }
  }
  return std::nullopt;
}

}  // namespace tarvel
