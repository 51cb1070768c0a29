/*
 * Mounts a size-bounded tmpfs on the folder, without setuid or device files, and detaches it on
 * destruction. Fill then preallocates a filler file so that only the requested room stays free.
 */
#include "SmallFileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvel::testing {

SmallFileSystem::SmallFileSystem(const std::string& folder, std::uint64_t bytes, const std::string& more)
    : folder_(folder) {
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755" + (more.empty() ? "" : "," + more);
  mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
  if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

void SmallFileSystem::Fill(const std::string& filler, std::uint64_t left) const {
  struct statvfs system {};
  if (::statvfs(folder_.c_str(), &system) != 0) throw std::runtime_error("cannot measure " + folder_);
  // Free room counts the blocks available to unprivileged users. With 1,000,000 bytes free and
  // left at 4096, 995,904 bytes are reserved below, and nothing is reserved when free is at most
  // left.
  std::uint64_t free = static_cast<std::uint64_t>(system.f_bavail) * system.f_frsize;
  if (free <= left) return;
  int fd = ::open((folder_ + "/" + filler).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + filler);
  int failed = ::posix_fallocate(fd, 0, static_cast<off_t>(free - left));
  ::close(fd);
  if (failed != 0) throw std::runtime_error("cannot fill " + folder_);
}

}  // namespace tarvel::testing
