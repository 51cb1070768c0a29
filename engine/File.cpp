#include "File.h"

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "TarvelError.h"

namespace tarvel {

namespace {

// copy_file_range moves at most this much per call; smaller steps would only add system calls.
constexpr std::size_t KernelCopyStep = std::size_t{1} << 30;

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

bool SameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool SameFile(int fdA, int fdB) {
  struct stat a {};
  struct stat b {};
  return fstat(fdA, &a) == 0 && fstat(fdB, &b) == 0 && SameInode(a, b);
}

// A regular file that another name also leads to (a hard link, or a symbolic link to it) is someone else's
// file: truncating it under a working file's name would destroy it.
bool HasOtherNames(const std::string& path, const struct stat& opened) {
  struct stat entry {};
  return opened.st_nlink > 1 || (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode));
}

}  // namespace

bool AreSameFile(const std::string& pathA, const std::string& pathB) {
  struct stat a {};
  struct stat b {};
  return ::stat(pathA.c_str(), &a) == 0 && ::stat(pathB.c_str(), &b) == 0 && SameInode(a, b);
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

int File::OpenDescriptor(const std::string& path, int flags, LockWait wait) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int locked = 0;
  do {
    locked = ::flock(fd, wait == LockWait::Wait ? LOCK_EX : LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    int error = errno;
    ::close(fd);
    return error;
  }
  fd_ = fd;
  path_ = path;
  return 0;
}

int File::Open(const std::string& path, FileAccess access) {
  if (access == FileAccess::Folder) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return errno;
    path_ = path;
    return 0;
  }
  if (access == FileAccess::LockedFolder) return OpenDescriptor(path, O_RDONLY | O_DIRECTORY, LockWait::Wait);
  int error = OpenDescriptor(path, access == FileAccess::Read ? O_RDONLY : O_RDWR);
  if (error != 0) return error;
  struct stat status {};
  if (fstat(fd_, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
  }
  if (error != 0) {
    ::close(std::exchange(fd_, -1));
    return error;
  }
  written_ = access == FileAccess::Update;
  size_ = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

int File::Create(const std::string& path, const File& other) {
  // A file that this open made is new and empty, and no other name leads to it: nothing to check.
  int error = OpenDescriptor(path, O_WRONLY | O_CREAT | O_EXCL);
  written_ = error == 0;
  if (error != EEXIST) return error;
  // No O_TRUNC: the file must be locked, and known not to be `other`, before a byte of it is lost.
  error = OpenDescriptor(path, O_WRONLY | O_CREAT);
  if (error != 0) return error;
  written_ = true;
  struct stat status {};
  if (other.fd_ >= 0 && SameFile(fd_, other.fd_)) {
    error = EBUSY;
  } else if (fstat(fd_, &status) != 0) {
    error = errno;
  } else if (S_ISREG(status.st_mode) && HasOtherNames(path, status)) {
    error = EMLINK;
  } else if (S_ISREG(status.st_mode) && status.st_size > 0 && ::ftruncate(fd_, 0) != 0) {
    // A device, /dev/null say, has nothing to truncate; only a regular file is emptied. A new, empty file
    // is left alone: ext4 flushes a file truncated to zero when it is closed, so a working file that is
    // deleted soon after would be written to the disk and its deletion would wait for that.
    error = errno;
  }
  if (error != 0) ::close(std::exchange(fd_, -1));
  return error;
}

struct stat File::Status() const {
  struct stat status {};
  if (fstat(fd_, &status) != 0) ThrowReadError(errno);
  return status;
}

unsigned File::Mode() const { return Status().st_mode & 07777; }

std::size_t File::ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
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

void File::Write(const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd_, data, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowWriteError(errno);
    }
    if (put == 0) ThrowWriteError(ENOSPC);
    data += put;
    count -= static_cast<std::size_t>(put);
  }
}

std::uint64_t File::CopyTo(File& destination, std::uint64_t offset, std::uint64_t count, std::uint8_t* buffer,
                           std::size_t chunkSize) {
  std::uint64_t copied = CopyInKernel(destination, offset, count);
  return copied + CopyThroughBuffer(destination, offset + copied, count - copied, buffer, chunkSize);
}

std::uint64_t File::CopyInKernel(File& destination, std::uint64_t offset, std::uint64_t count) {
  std::uint64_t copied = 0;
  while (copied < count) {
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
