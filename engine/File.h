#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct stat;

namespace tarvel {

enum class FileAccess {
  Read,          // an existing regular file, read only
  Update,        // an existing regular file, read and write in place
  Folder,        // an existing folder, only to flush it; not locked
  LockedFolder,  // an existing folder, held while a run uses the working file in it; waits for another run
};

// Whether two paths lead to the same file (after links); false when either does not exist.
bool AreSameFile(const std::string& pathA, const std::string& pathB);

// An open file that no other run of the program can open at the same time: every open takes an exclusive,
// non-blocking advisory lock, so a file in use by another run fails to open instead of being shared. Only
// a locked folder waits for the run that holds it.
// Every read and write is checked; a failure raises TarvelError naming the file and the system's reason,
// so no failure is ever silent. The descriptor is closed on every path out of its scope.
class File {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Opens an existing regular file, or a folder. Returns 0, or the errno of the failure (EWOULDBLOCK when
  // another run holds the file, EISDIR or EINVAL when a file is not a regular file).
  [[nodiscard]] int Open(const std::string& path, FileAccess access);

  // Creates the file, or replaces its contents, for writing. The file is locked before it is truncated, and
  // it is refused (EBUSY) when it is the same file as `other`, so that a working file whose name leads to
  // the source can never destroy it, and (EMLINK) when it is a regular file that another name leads to, so
  // that it can never destroy any other file either. A link to a device is followed. Returns 0 or the
  // errno of the failure.
  [[nodiscard]] int Create(const std::string& path, const File& other);

  const std::string& Path() const { return path_; }
  // The size of a file opened by Open, as the open found it: the size that its reads are held to.
  std::uint64_t Size() const { return size_; }
  unsigned Mode() const;

  // Reads from `offset` until `count` bytes have arrived or the file ends; returns the number read.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count);

  // For a file whose size was taken before it was read or copied: raises a read error when fewer than
  // `expected` bytes arrived, since bytes missing since then mean the file ended early.
  void ExpectBytes(std::uint64_t got, std::uint64_t expected) const;
  void Write(const std::uint8_t* data, std::size_t count);

  // Copies from `offset` of this file to the end of what was written to the destination, until `count`
  // bytes are copied or this file ends; returns the number of bytes copied. The kernel moves the bytes
  // where the file system can; elsewhere they pass through `buffer` in blocks of at most `chunkSize` bytes.
  std::uint64_t CopyTo(File& destination, std::uint64_t offset, std::uint64_t count, std::uint8_t* buffer,
                       std::size_t chunkSize);

  // The same copy, every byte through `buffer`.
  std::uint64_t CopyThroughBuffer(File& destination, std::uint64_t offset, std::uint64_t count,
                                  std::uint8_t* buffer, std::size_t chunkSize);

  // Whether the file system holding this file can give another file its blocks (XFS and btrfs), so that a
  // copy by copy_file_range shares them instead of writing them again.
  bool CanShareBlocks() const;

  // How many bytes of [offset, offset + length) lie in blocks of this file's own, written or waiting to
  // be, that it shares with no other file, as the file system's extent map tells; holes are not counted.
  // Where the map cannot be read, the whole length.
  std::uint64_t UnsharedBytes(std::uint64_t offset, std::uint64_t length) const;

  void SetMode(unsigned mode);
  void Sync();

  // Closes the file. For a file that was written, a failure to close raises the write error, since the
  // data may not have reached the file; the descriptor is released either way.
  void Close();

 private:
  enum class LockWait { Fail, Wait };
  [[nodiscard]] int OpenDescriptor(const std::string& path, int flags, LockWait wait = LockWait::Fail);
  struct stat Status() const;
  [[noreturn]] void ThrowReadError(int error) const;
  [[noreturn]] void ThrowWriteError(int error) const;
  std::uint64_t CopyInKernel(File& destination, std::uint64_t offset, std::uint64_t count);

  int fd_ = -1;
  bool written_ = false;
  std::uint64_t size_ = 0;
  std::string path_;
};

}  // namespace tarvel
