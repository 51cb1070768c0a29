#pragma once

#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "SampleSource.h"

struct stat;

namespace tarvel {

enum class FileAccess {
  Read,    // an existing regular file, read only
  Update,  // an existing regular file, read and write in place
  Folder,  // an existing folder, to work in through its descriptor; not locked
  Lookup,  // an existing folder, only to look names up in it: needs no permission to read it
};

// How the last name of a path is taken when it is a symbolic link: followed, as for a name the user gave;
// or, for a name found in a folder, followed only to a regular file, and never opening anything else.
enum class FinalLink { Follow, OnlyToRegularFile };

// Whether the folders of a path below an open folder that are missing are made on the way.
enum class FolderMaking { OpenOnly, MakeMissing };

// What a file was when it was opened: which file it is, who owns it, and the fields that change whenever
// it is written to or replaced.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  struct timespec accessed {};
  unsigned type = 0;  // the kind of file, as S_IFMT masks it: S_IFREG, S_IFDIR, S_IFLNK...
  unsigned mode = 0;  // the permission bits, with setuid, setgid and sticky
  uid_t owner = 0;
  gid_t group = 0;
  std::uint64_t links = 0;

  static FileState Of(const struct stat& status);
  bool IsSameFile(const FileState& other) const { return device == other.device && inode == other.inode; }
  // The same file, neither written to nor replaced since: size, modification and change times as they were.
  bool IsUnchanged(const FileState& other) const;
};

// The state of the entry `name` of an open folder, without following a link; false when there is none.
bool EntryState(int folder, const std::string& name, FileState& state);

// An open file that no other run of the program can open at the same time: every open of a regular file
// takes an exclusive, non-blocking advisory lock, so a file in use by another run fails to open instead of
// being shared. A folder is locked only when asked (TryLock).
// Every read and write is checked; a failure raises TarvelError naming the file and the system's reason,
// so no failure is ever silent. The descriptor is closed on every path out of its scope.
class File : public SampleSource {
 public:
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() override;

  // Opens an existing regular file, or a folder (to look names up in alone, for Lookup). A file that is not a
  // regular file (a FIFO, a device, a socket) is opened without waiting and refused before anything is read.
  // Returns 0, or the errno of the failure (EWOULDBLOCK when another program holds the file, EISDIR or EINVAL
  // when a file is not a regular file).
  [[nodiscard]] int Open(const std::string& path, FileAccess access);

  // The same for `name` in the open folder `folder`; `path` names the file in messages.
  [[nodiscard]] int OpenIn(const File& folder, const std::string& name, const std::string& path,
                           FileAccess access, FinalLink link = FinalLink::Follow);

  // Opens the folder `relative` below the open folder `folder` without following any link on the way
  // (ELOOP where a link stands), making the missing folders where asked. Returns 0 or the errno of the
  // failure; `failedStep` then holds the length of `relative` up to the step that failed.
  [[nodiscard]] int OpenFolderBelow(const File& folder, const std::string& relative, const std::string& path,
                                    FolderMaking making, std::size_t& failedStep);

  // Creates `name` in the open folder `folder` as a new file for writing, with the permission bits `mode`
  // as the umask leaves them, never through a name that someone else made: whatever stands at that name
  // other than a folder (a file, a link, a FIFO, a device) is unlinked first, which removes the name and
  // never a link's target. Refused with EBUSY when that entry is the file `other`, so that a working file
  // can never take its source's name, and with EISDIR when it is a folder. Returns 0 or the errno.
  [[nodiscard]] int CreateIn(const File& folder, const std::string& name, const std::string& path,
                             unsigned mode, const File& other);
  // The same with the folder of `path`, opened as it is named.
  [[nodiscard]] int Create(const std::string& path, const File& other);

  const std::string& Path() const { return path_; }
  // The size of a file opened by Open, as the open found it: the size that its reads are held to.
  std::uint64_t Size() const { return size_; }
  // What a file opened by Open or OpenIn was at its open.
  const FileState& Opened() const { return opened_; }
  unsigned Mode() const;
  // The open descriptor, for the calls that work relative to a folder; -1 when nothing is open.
  int Descriptor() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }

  // Takes the exclusive lock without waiting: 0, or EWOULDBLOCK while another run holds it.
  [[nodiscard]] int TryLock();

  // Reads from `offset` until `count` bytes have arrived or the file ends; returns the number read.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) override;

  // Reads the first `bytes` of the file by one call and keeps them, until DropHead or until the file is
  // closed or written, for the reads that lie within them: a small file's header and the first block of
  // its scan then cost one read, not two.
  void KeepHead(std::size_t bytes);
  void DropHead();
  // The kept bytes from `offset` when all `count` of them are kept, or null.
  const std::uint8_t* HeldBytes(std::uint64_t offset, std::uint64_t count) const;

  // For a file whose size was taken before it was read or copied: raises a read error when fewer than
  // `expected` bytes arrived, since bytes missing since then mean the file ended early.
  void ExpectBytes(std::uint64_t got, std::uint64_t expected) const override;
  void Write(const std::uint8_t* data, std::size_t count);
  // Writes the pieces in their order by as few calls as the kernel takes, so that a small result grows the
  // file once rather than once a piece.
  void WriteGathered(std::span<struct iovec> pieces);
  // Writes over bytes already written, at `offset`, and leaves the end of what was written where it was.
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t count);
  // Writes at `offset`, which may lie past the end of what was written, for a copy that writes its pieces
  // on several threads at once: each call touches nothing of the file but its own bytes, so calls for
  // places that do not overlap may run side by side. ContinueAt then tells Write where to go on from.
  void WriteInPlace(std::uint64_t offset, const std::uint8_t* data, std::size_t count) const;
  void ContinueAt(std::uint64_t offset);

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
  [[nodiscard]] int OpenRegular(int folder, const std::string& name, const std::string& path,
                                FileAccess access, FinalLink link);
  struct stat Status() const;
  [[noreturn]] void ThrowReadError(int error) const;
  [[noreturn]] void ThrowWriteError(int error) const;
  std::uint64_t CopyInKernel(File& destination, std::uint64_t offset, std::uint64_t count);

  int fd_ = -1;
  bool written_ = false;
  std::uint64_t size_ = 0;
  FileState opened_;
  std::string path_;
  std::vector<std::uint8_t> head_;  // the first bytes of the file, as KeepHead read them
};

}  // namespace tarvel
