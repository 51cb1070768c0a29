#include "FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "ListedPlace.h"
#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

constexpr std::array<std::string_view, 8> WalkedExtensions = {"wav", "wave", "bwf",  "rf64",
                                                              "w64", "aif",  "aiff", "aifc"};
// Taken by a walk only under the any-file rules, which alone read FLAC.
constexpr std::string_view FlacExtension = "flac";
constexpr char EarlierResultMark = '_';

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
  std::string name;
  EntryKind kind;
};

struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool exists = false;
};

bool IsWalkedExtension(const std::string& name, bool takesFlac) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (takesFlac && extension == FlacExtension) return true;
  return std::find(WalkedExtensions.begin(), WalkedExtensions.end(), extension) != WalkedExtensions.end();
}

bool IsSkippedName(const std::string& name) {
  return name.empty() || name[0] == '.' || name == WorkFileName || name == ReservedWorkFileName;
}

// A link counts as the file it leads to, but a link to a folder is not followed, as `find` does not.
EntryKind KindOf(int folder, const dirent& entry) {
  unsigned char type = entry.d_type;
  struct stat status {};
  if (type == DT_UNKNOWN) {
    if (::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Other;
    type = IFTODT(status.st_mode);
  }
  if (type == DT_DIR) return EntryKind::Folder;
  if (type == DT_REG) return EntryKind::File;
  bool linksToFile =
      type == DT_LNK && ::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
  return linksToFile ? EntryKind::File : EntryKind::Other;
}

FolderIdentity IdentityOf(const std::string& path) {
  struct stat status {};
  if (path.empty() || ::stat(path.c_str(), &status) != 0) return {};
  return {status.st_dev, status.st_ino, true};
}

FolderIdentity IdentityOf(int folder) {
  struct stat status {};
  if (::fstat(folder, &status) != 0) return {};
  return {status.st_dev, status.st_ino, true};
}

struct DirCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// A folder's descriptor, closed when it goes out of scope.
class FolderDescriptor {
 public:
  explicit FolderDescriptor(int fd) : fd_(fd) {}
  FolderDescriptor(const FolderDescriptor&) = delete;
  FolderDescriptor& operator=(const FolderDescriptor&) = delete;
  ~FolderDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

class FolderWalker {
 public:
  FolderWalker(const WalkRules& rules, SourceList& list)
      : rules_(rules), excluded_(IdentityOf(rules.excludedFolder)), list_(list) {}

  // The folder the user named is followed as named.
  void WalkArgument(const std::string& folder) {
    if (IsExcluded(IdentityOf(folder))) return;
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    FolderDescriptor opened(::open(folder.c_str(), FolderFlags));
    if (opened.Get() < 0) {
      TarvelError error = FolderReadError(prefix, errno);
      if (!ListUnreadable(prefix, prefix.size(), error)) throw error;
      return;
    }
    Walk(opened.Get(), prefix, prefix.size());
  }

 private:
  bool IsExcluded(const FolderIdentity& identity) const {
    return excluded_.exists && identity.exists && identity.device == excluded_.device &&
           identity.inode == excluded_.inode;
  }

  // With keepGoing, a folder that cannot be read is listed as such, and the walk goes on.
  bool ListUnreadable(const std::string& prefix, std::size_t placeStart, const TarvelError& error) {
    if (!rules_.keepGoing) return false;
    SourceEntry unreadable{list_.names.Add(prefix), static_cast<std::uint32_t>(placeStart)};
    unreadable.folderError = static_cast<std::uint16_t>(error.SystemError());
    list_.files.push_back(unreadable);
    return true;
  }

  // `folder` is open, `prefix` its path ending in "/"; `placeStart` where the walked argument's part ends.
  // A folder below is opened without following a link: one put in its place since it was read is passed
  // by, as every link to a folder is.
  void Walk(int folder, const std::string& prefix, std::size_t placeStart) {
    std::vector<FolderEntry> entries;
    try {
      entries = ReadEntries(folder, prefix);
    } catch (const TarvelError& error) {
      if (!ListUnreadable(prefix, placeStart, error)) throw;
      return;
    }
    for (const FolderEntry& entry : entries) {
      std::string path = prefix + entry.name;
      if (entry.kind == EntryKind::Folder) {
        FolderDescriptor below(::openat(folder, entry.name.c_str(), FolderFlags | O_NOFOLLOW));
        if (below.Get() < 0) {
          if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT) continue;
          TarvelError error = FolderReadError(path + "/", errno);
          if (!ListUnreadable(path + "/", placeStart, error)) throw error;
          continue;
        }
        if (!IsExcluded(IdentityOf(below.Get()))) Walk(below.Get(), path + "/", placeStart);
      } else {
        list_.files.push_back({list_.names.Add(path), static_cast<std::uint32_t>(placeStart), 0,
                               IsEarlierResult(entry.name, entries), PlaceKind::Walked});
      }
    }
  }

  bool IsEarlierResult(const std::string& name, const std::vector<FolderEntry>& entries) const {
    if (!rules_.skipEarlierResults || name[0] != EarlierResultMark) return false;
    std::string_view original = std::string_view(name).substr(1);
    auto found = std::lower_bound(
        entries.begin(), entries.end(), original,
        [](const FolderEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    return found != entries.end() && found->name == original && found->kind == EntryKind::File;
  }

  // The walked files and the folders in it, by name in byte order (std::string compares as unsigned char).
  bool TakesFlac() {
    if (!takesFlac_) takesFlac_ = rules_.takesFlac && rules_.takesFlac();
    return *takesFlac_;
  }

  std::vector<FolderEntry> ReadEntries(int opened, const std::string& prefix) {
    int own = ::fcntl(opened, F_DUPFD_CLOEXEC, 0);
    if (own < 0) ThrowFolderError(prefix, errno);
    std::unique_ptr<DIR, DirCloser> folder(::fdopendir(own));
    if (!folder) {
      int error = errno;
      ::close(own);
      ThrowFolderError(prefix, error);
    }
    std::vector<FolderEntry> entries;
    errno = 0;
    while (const dirent* entry = ::readdir(folder.get())) {
      std::string name = entry->d_name;
      if (!IsSkippedName(name)) {
        EntryKind kind = KindOf(::dirfd(folder.get()), *entry);
        bool walked =
            kind == EntryKind::Folder || (kind == EntryKind::File && IsWalkedExtension(name, TakesFlac()));
        if (walked) entries.push_back({std::move(name), kind});
      }
      errno = 0;
    }
    if (errno != 0) ThrowFolderError(prefix, errno);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
  }

  [[noreturn]] static void ThrowFolderError(const std::string& prefix, int error) {
    throw FolderReadError(prefix, error);
  }

  const WalkRules& rules_;
  std::optional<bool> takesFlac_;
  FolderIdentity excluded_;
  SourceList& list_;
};

}  // namespace

TarvelError FolderReadError(const std::string& folder, int error) {
  return TarvelError("Cannot read folder " + folder + " (" + std::strerror(error) + ")", error);
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A listed name's place is its path below the base, as a tail of the path where it is one.
void PlaceBelowBase(SourceEntry& source, std::string_view path, std::vector<std::string>& places,
                    const std::string& base, const std::string& current) {
  std::optional<std::string> below = PathBelow(LexicalPath(std::string(path), current), base);
  if (!below) {
    source.placeKind = PlaceKind::OutsideBase;
    return;
  }
  bool isTail = path.size() >= below->size() && path.substr(path.size() - below->size()) == *below &&
                (path.size() == below->size() || path[path.size() - below->size() - 1] == '/');
  if (isTail) {
    source.placeStart = static_cast<std::uint32_t>(path.size() - below->size());
  } else {
    source.placeKind = PlaceKind::Apart;
    source.placeStart = static_cast<std::uint32_t>(places.size());
    places.push_back(std::move(*below));
  }
}

static_assert(sizeof(SourceEntry) <= 16, "a source is where its path begins and 8 bytes");

SourceList ListSources(NameBlock chosen, const WalkRules& rules) {
  SourceList list;
  std::vector<SourceEntry>& sources = list.files;
  std::uint64_t chosenEnd = chosen.Size();  // the walked paths follow the chosen ones in the block
  list.names = std::move(chosen);
  sources.reserve(list.names.Count());  // all there is for a list of files, which then is never moved again
  FolderWalker walker(rules, list);
  std::string current = rules.listBase.empty() ? std::string() : CurrentFolder();
  std::size_t i = 0;
  for (std::uint64_t at = 0; at < chosenEnd; at = list.names.Next(at), ++i) {
    if (!rules.noFolders && IsFolder(list.names.At(at))) {
      walker.WalkArgument(list.names.StringAt(at));  // a copy: the walk grows the block
      continue;
    }
    std::string_view path = list.names.NameAt(at);
    std::string_view::size_type slash = path.rfind('/');
    auto placeStart = static_cast<std::uint32_t>(slash == std::string_view::npos ? 0 : slash + 1);
    sources.push_back({at, placeStart});
    if (i >= rules.firstListed && !rules.listBase.empty()) {
      PlaceBelowBase(sources.back(), path, list.places, rules.listBase, current);
    }
  }
  return list;
}

}  // namespace tarvel
