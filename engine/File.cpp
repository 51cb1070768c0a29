#include "File.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "FileNames.h"
#include "StopRequest.h"
#include "TarvelError.h"

namespace tarvel {

namespace {

// copy_file_range moves at most this much per call, so that a stop is seen within a step: 64 MiB take a
// few tens of milliseconds, and sixteen calls a gibibyte cost nothing.
constexpr std::size_t KernelCopyStep = std::size_t{64} << 20;

// How often a working file's name is cleared and tried again when something keeps taking it meanwhile.
constexpr int CreateAttempts = 3;

// The extents that one request of the extent map brings back.
constexpr std::size_t ExtentsPerRequest = 128;

// A request of the extent map with room for its answer, the extents following the head.
class ExtentRequest {
 public:
  ExtentRequest(std::uint64_t start, std::uint64_t length)
      : words_((sizeof(struct fiemap) + ExtentsPerRequest * sizeof(struct fiemap_extent)) /
               sizeof(std::uint64_t)) {
    Head().fm_start = start;
    Head().fm_length = length;
    Head().fm_extent_count = ExtentsPerRequest;
  }

  struct fiemap& Head() {
    return *reinterpret_cast<struct fiemap*>(words_.data());
  }

 private:
  std::vector<std::uint64_t> words_;  // 64-bit words, aligned as the structures need
};

std::uint64_t OverlapLength(std::uint64_t from, std::uint64_t to, const struct fiemap_extent& extent) {
  std::uint64_t start = std::max<std::uint64_t>(from, extent.fe_logical);
  std::uint64_t end = std::min<std::uint64_t>(to, extent.fe_logical + extent.fe_length);
  return end > start ? end - start : 0;
}

int LockWithoutWaiting(int fd) {
  int locked = 0;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  return locked == 0 ? 0 : errno;
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

int OpenAt2(int folder, const std::string& relative, std::uint64_t flags, std::uint64_t resolve) {
  struct open_how how {};
  how.flags = flags;
  how.resolve = resolve;
  return static_cast<int>(::syscall(SYS_openat2, folder, relative.c_str(), &how, sizeof how));
}

// A name found in a folder is opened as what it is; a link there, only where it leads to a regular file.
// The link is first opened as a path alone, which opens nothing behind it, and the regular file is then
// opened through that path, so that no device or FIFO is ever opened by a link that someone put there.
int OpenThroughLinkToRegularFile(int folder, const std::string& name, int flags) {
  int path = ::openat(folder, name.c_str(), O_PATH | O_CLOEXEC);
  if (path < 0) return -1;
  struct stat status {};
  int fd = -1;
  if (fstat(path, &status) != 0) {
    fd = -1;
  } else if (!S_ISREG(status.st_mode)) {
    errno = EINVAL;
  } else {
    fd = ::open(("/proc/self/fd/" + std::to_string(path)).c_str(), flags);
  }
  int error = errno;
  ::close(path);
  errno = error;
  return fd;
}

}  // namespace

FileState FileState::Of(const struct stat& status) {
  FileState state;
  state.device = status.st_dev;
  state.inode = status.st_ino;
  state.size = static_cast<std::uint64_t>(status.st_size);
  state.modified = status.st_mtim;
  state.changed = status.st_ctim;
  state.accessed = status.st_atim;
  state.type = status.st_mode & S_IFMT;
  state.mode = status.st_mode & 07777;
  state.owner = status.st_uid;
  state.group = status.st_gid;
  state.links = status.st_nlink;
  return state;
}

bool FileState::IsUnchanged(const FileState& other) const {
  return IsSameFile(other) && size == other.size && SameTime(modified, other.modified) &&
         SameTime(changed, other.changed);
}

bool EntryState(int folder, const std::string& name, FileState& state) {
  struct stat status {};
  if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  state = FileState::Of(status);
  return true;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::OpenRegular(int folder, const std::string& name, const std::string& path, FileAccess access,
                      FinalLink link) {
  head_.clear();
  int flags = (access == FileAccess::Read ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(folder, name.c_str(), link == FinalLink::Follow ? flags : flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP && link == FinalLink::OnlyToRegularFile) {
    fd = OpenThroughLinkToRegularFile(folder, name, flags);
  }
  if (fd < 0) return errno;
  struct stat status {};
  int error = 0;
  if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  } else {
    error = LockWithoutWaiting(fd);
  }
  if (error != 0) {
    ::close(fd);
    return error;
  }
  fd_ = fd;
  path_ = path;
  written_ = access == FileAccess::Update;
  size_ = static_cast<std::uint64_t>(status.st_size);
  opened_ = FileState::Of(status);
  return 0;
}

int File::Open(const std::string& path, FileAccess access) {
  if (access != FileAccess::Folder && access != FileAccess::Lookup) {
    return OpenRegular(AT_FDCWD, path, path, access, FinalLink::Follow);
  }
  fd_ = ::open(path.c_str(), (access == FileAccess::Lookup ? O_PATH : O_RDONLY) | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  path_ = path;
  return 0;
}

int File::OpenIn(const File& folder, const std::string& name, const std::string& path, FileAccess access,
                 FinalLink link) {
  return OpenRegular(folder.fd_, name, path, access, link);
}

int File::TryLock() { return LockWithoutWaiting(fd_); }

// One call where the kernel has openat2; otherwise, and wherever a folder is missing, step by step, each
// step opened below the one before without following a link. A step that is a link shows as ELOOP, as
// openat2 tells it, not as the ENOTDIR that O_NOFOLLOW with O_DIRECTORY gives.
int File::OpenFolderBelow(const File& folder, const std::string& relative, const std::string& path,
                          FolderMaking making, std::size_t& failedStep) {
  constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  failedStep = 0;
  int fd = OpenAt2(folder.fd_, relative, FolderFlags, RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH);
  if (fd < 0) {
    int step = ::fcntl(folder.fd_, F_DUPFD_CLOEXEC, 0);
    if (step < 0) return errno;
    for (std::string::size_type start = 0; start < relative.size();) {
      std::string::size_type slash = relative.find('/', start);
      std::string::size_type end = slash == std::string::npos ? relative.size() : slash;
      std::string name = relative.substr(start, end - start);
      start = end + 1;
      if (name.empty()) continue;
      if (making == FolderMaking::MakeMissing && ::mkdirat(step, name.c_str(), 0777) != 0 &&
          errno != EEXIST) {
        int error = errno;
        ::close(step);
        failedStep = end;
        return error;
      }
      int next = ::openat(step, name.c_str(), FolderFlags | O_NOFOLLOW);
      int error = errno;
      struct stat entry {};
      if (next < 0 && error == ENOTDIR && ::fstatat(step, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(entry.st_mode)) {
        error = ELOOP;
      }
      ::close(step);
      if (next < 0) {
        failedStep = end;
        return error;
      }
      step = next;
    }
    fd = step;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int File::CreateIn(const File& folder, const std::string& name, const std::string& path, unsigned mode,
                   const File& other) {
  for (int attempt = 0; attempt < CreateAttempts; ++attempt) {
    // A file that this open made is new and empty, and no other name leads to it: nothing to check.
    int fd = ::openat(folder.fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      static_cast<mode_t>(mode));
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      written_ = true;
      return 0;
    }
    if (errno != EEXIST) return errno;
    FileState entry;
    if (!EntryState(folder.fd_, name, entry)) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (entry.type == S_IFDIR) return EISDIR;
    if (other.fd_ >= 0 && entry.IsSameFile(other.opened_)) return EBUSY;
    if (::unlinkat(folder.fd_, name.c_str(), 0) != 0 && errno != ENOENT) return errno;
  }
  return EEXIST;
}

int File::Create(const std::string& path, const File& other) {
  File folder;
  if (int error = folder.Open(OpenableFolderOf(path), FileAccess::Folder); error != 0) return error;
  return CreateIn(folder, BareName(path), path, 0666, other);
}

struct stat File::Status() const {
  struct stat status {};
  if (fstat(fd_, &status) != 0) ThrowReadError(errno);
  return status;
}

unsigned File::Mode() const { return Status().st_mode & 07777; }

std::size_t File::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  ThrowIfStopRequested();
  if (count == 0) return 0;
  if (offset + count <= head_.size()) {
    std::memcpy(buffer, head_.data() + offset, count);
    return count;
  }
  std::size_t total = 0;
  while (total < count) {
    ssize_t got = ::pread(fd_, buffer + total, count - total, static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowReadError(errno);
    }
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

void File::KeepHead(std::size_t bytes) {
  head_.clear();
  std::vector<std::uint8_t> head(bytes);
  head.resize(ReadAt(0, head.data(), bytes));
  head_ = std::move(head);
}

void File::DropHead() { head_ = {}; }

const std::uint8_t* File::HeldBytes(std::uint64_t offset, std::uint64_t count) const {
  if (offset > head_.size() || count > head_.size() - offset) return nullptr;
  return head_.data() + offset;
}

void File::Write(const std::uint8_t* data, std::size_t count) {
  struct iovec piece {
    const_cast<std::uint8_t*>(data), count
  };
  WriteGathered({&piece, 1});
}

void File::WriteGathered(std::span<struct iovec> pieces) {
  ThrowIfStopRequested();
  head_.clear();
  std::size_t next = 0;
  for (;;) {
    // An empty piece is no write: a call with nothing left to write would return 0, which means a full disk.
    while (next < pieces.size() && pieces[next].iov_len == 0) ++next;
    if (next == pieces.size()) return;
    int count = static_cast<int>(std::min<std::size_t>(pieces.size() - next, IOV_MAX));
    ssize_t put = ::writev(fd_, pieces.data() + next, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(errno);
    }
    if (put == 0) ThrowWriteError(ENOSPC);
    auto left = static_cast<std::size_t>(put);
    while (next < pieces.size() && left >= pieces[next].iov_len) left -= pieces[next++].iov_len;
    if (left > 0) {
      pieces[next].iov_base = static_cast<std::uint8_t*>(pieces[next].iov_base) + left;
      pieces[next].iov_len -= left;
    }
  }
}

void File::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
  head_.clear();
  WriteInPlace(offset, data, count);
}

void File::WriteInPlace(std::uint64_t offset, const std::uint8_t* data, std::size_t count) const {
  ThrowIfStopRequested();
  while (count > 0) {
    ssize_t put = ::pwrite(fd_, data, count, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(errno);
    }
    if (put == 0) ThrowWriteError(ENOSPC);
    data += put;
    offset += static_cast<std::uint64_t>(put);
    count -= static_cast<std::size_t>(put);
  }
}

void File::ContinueAt(std::uint64_t offset) {
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) ThrowWriteError(errno);
}

std::uint64_t File::CopyTo(File& destination, std::uint64_t offset, std::uint64_t count, std::uint8_t* buffer,
                           std::size_t chunkSize) {
  std::uint64_t copied = CopyInKernel(destination, offset, count);
  return copied + CopyThroughBuffer(destination, offset + copied, count - copied, buffer, chunkSize);
}

std::uint64_t File::CopyInKernel(File& destination, std::uint64_t offset, std::uint64_t count) {
  std::uint64_t copied = 0;
  while (copied < count) {
    ThrowIfStopRequested();
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, KernelCopyStep));
    off_t from = static_cast<off_t>(offset + copied);
    ssize_t moved = ::copy_file_range(fd_, &from, destination.fd_, nullptr, step, 0);
    if (moved < 0 && errno == EINTR) continue;
    // On any failure the rest goes through the buffer: that copies what the kernel cannot, and a real
    // read or write error is then raised against the file it belongs to.
    if (moved <= 0) break;
    copied += static_cast<std::uint64_t>(moved);
  }
  return copied;
}

std::uint64_t File::CopyThroughBuffer(File& destination, std::uint64_t offset, std::uint64_t count,
                                      std::uint8_t* buffer, std::size_t chunkSize) {
  std::uint64_t copied = 0;
  while (copied < count) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count - copied, chunkSize));
    std::size_t got = ReadAt(offset + copied, buffer, want);
    if (got == 0) break;
    destination.Write(buffer, got);
    copied += got;
  }
  return copied;
}

void File::ExpectBytes(std::uint64_t got, std::uint64_t expected) const {
  if (got != expected) throw TarvelError("Cannot read file " + path_ + " (the file ended early)");
}

bool File::CanShareBlocks() const {
  struct statfs system {};
  if (::fstatfs(fd_, &system) != 0) return false;
  return system.f_type == XFS_SUPER_MAGIC || system.f_type == BTRFS_SUPER_MAGIC;
}

std::uint64_t File::UnsharedBytes(std::uint64_t offset, std::uint64_t length) const {
  std::uint64_t end = offset + length;
  std::uint64_t unshared = 0;
  for (std::uint64_t from = offset; from < end;) {
    ExtentRequest request(from, end - from);
    struct fiemap& map = request.Head();
    if (::ioctl(fd_, FS_IOC_FIEMAP, &map) != 0) return length;
    if (map.fm_mapped_extents == 0) break;  // only holes from here on
    const struct fiemap_extent* last = nullptr;
    for (std::uint32_t i = 0; i < map.fm_mapped_extents; ++i) {
      last = &map.fm_extents[i];
      if ((last->fe_flags & FIEMAP_EXTENT_SHARED) == 0) unshared += OverlapLength(from, end, *last);
    }
    std::uint64_t next = last->fe_logical + last->fe_length;
    if ((last->fe_flags & FIEMAP_EXTENT_LAST) != 0 || next <= from) break;
    from = next;
  }
  return unshared;
}

void File::SetMode(unsigned mode) {
  if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) ThrowWriteError(errno);
}

void File::Sync() {
  if (::fsync(fd_) != 0) ThrowWriteError(errno);
}

void File::Close() {
  head_.clear();
  int fd = std::exchange(fd_, -1);
  if (fd >= 0 && ::close(fd) != 0 && written_) ThrowWriteError(errno);
}

void File::ThrowReadError(int error) const {
  throw TarvelError("Cannot read file " + path_ + " (" + std::strerror(error) + ")", error);
}

void File::ThrowWriteError(int error) const {
  throw TarvelError("Cannot write file " + path_ + " (" + std::strerror(error) + ")", error);
}

}  // namespace tarvel
