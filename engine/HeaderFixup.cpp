/*
 * Rewrites the two size fields of a WAV header from the file's current length, in place. Failures,
 * whether in opening or in the writes, are rethrown as TarvelError carrying a user-facing message
 * chosen by the errno code.
 */
#include "HeaderFixup.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "File.h"
#include "FileNames.h"
#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// An empty folder part means the current folder, which counts as existing; this lets ENOENT tell a
// missing file from a bad path.
bool FolderExists(const std::string& path) {
  std::string folder = FolderOf(path);
  struct stat status {};
  return folder.empty() || (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The user-facing text of a failed file operation, by its cause.
std::string FixupMessage(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return FolderExists(path) ? "File not found" : "Invalid filename";
    case ENOTDIR:
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:  // held by another run
      return "File access denied";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    default:
      return "I/O error " + std::to_string(error);
  }
}

void WriteSizeField(File& file, std::uint64_t offset, std::uint64_t value) {
  std::uint8_t bytes[4];
  // Only the low 32 bits of `value` are stored.
  StoreUint32(bytes, static_cast<std::uint32_t>(value));
  file.WriteAt(offset, bytes, sizeof bytes);
}

}  // namespace

void AdjustHeaderFile(const std::string& fileName) {
  File file;
  if (int error = file.Open(fileName, FileAccess::Update); error != 0) {
    throw TarvelError(FixupMessage(error, fileName), error);
  }
  try {
    // The RIFF size counts every byte after the 8-byte "RIFF" id and size field, so a 1000-byte
    // file gets 992.
    WriteSizeField(file, RiffSizeOffset, file.Size() - 8);
    WriteSizeField(file, DataSizeOffset, file.Size() - HeaderSize);
    file.Close();
  } catch (const TarvelError& failure) {
    // Keeps the system error code but replaces the message with the one mapped for this file's
    // path.
    throw TarvelError(FixupMessage(failure.SystemError(), fileName), failure.SystemError());
  }
}

}  // namespace tarvel
