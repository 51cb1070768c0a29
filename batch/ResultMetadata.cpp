#include "ResultMetadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "TarvelError.h"

namespace tarvel {

namespace {

// The names of the file's extended attributes; none where its file system has none. The list may grow
// between the call that sizes it and the one that reads it: then it is sized again.
std::vector<std::string> AttributeNames(int fd, int& error) {
  error = 0;
  std::vector<char> names;
  for (;;) {
    ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) {
      error = errno == ENOTSUP ? 0 : errno;
      return {};
    }
    names.resize(static_cast<std::size_t>(size));
    if (size == 0) return {};
    ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) {
      error = errno;
      return {};
    }
  }
  std::vector<std::string> list;
  for (std::size_t start = 0; start < names.size();) {
    std::string name(names.data() + start);
    start += name.size() + 1;
    if (!name.empty()) list.push_back(std::move(name));
  }
  return list;
}

// The value of one attribute; false with `error` set where it cannot be read (ENODATA: gone since the
// list was read).
bool AttributeValue(int fd, const std::string& name, std::vector<char>& value, int& error) {
  for (;;) {
    ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) break;
    value.resize(static_cast<std::size_t>(size));
    ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno != ERANGE) break;
  }
  error = errno;
  return false;
}

}  // namespace

// A process without the right to give a file away may still give its own file a group that it is in, as
// `cp -p` does.
bool KeepOwner(File& result, const FileState& source) {
  int fd = result.Descriptor();
  struct stat now {};
  if (::fstat(fd, &now) == 0 && now.st_uid == source.owner && now.st_gid == source.group) return true;
  if (::fchown(fd, source.owner, source.group) == 0) return true;
  if (now.st_gid != source.group) (void)::fchown(fd, static_cast<uid_t>(-1), source.group);
  return false;
}

// An attribute that went since the source's list was read is not lost; one that cannot be read from the
// source is, as much as one that the result refuses.
std::vector<LostAttribute> CopyAttributes(const File& source, File& result) {
  std::vector<LostAttribute> lost;
  int error = 0;
  std::vector<std::string> names = AttributeNames(source.Descriptor(), error);
  if (error != 0) return {{"(the list of extended attributes)", error}};
  int own = 0;
  for (const std::string& name : AttributeNames(result.Descriptor(), own)) {
    if (std::find(names.begin(), names.end(), name) == names.end())
      (void)::fremovexattr(result.Descriptor(), name.c_str());
  }
  std::vector<char> value;
  for (const std::string& name : names) {
    if (!AttributeValue(source.Descriptor(), name, value, error)) {
      if (error != ENODATA) lost.push_back({name, error});
      continue;
    }
    if (::fsetxattr(result.Descriptor(), name.c_str(), value.data(), value.size(), 0) != 0)
      lost.push_back({name, errno});
  }
  return lost;
}

void KeepTimes(File& result, const FileState& source) {
  const struct timespec times[2] = {source.accessed, source.modified};
  if (::futimens(result.Descriptor(), times) != 0) {
    int error = errno;
    throw TarvelError("Cannot set the times of file " + result.Path() + " (" + std::strerror(error) + ")",
                      error);
  }
}

std::string LostAttributesText(const std::string& logName, const std::vector<LostAttribute>& lost) {
  std::string names;
  for (const LostAttribute& attribute : lost) names += (names.empty() ? "" : ", ") + attribute.name;
  const char* kind = lost.size() == 1 ? "extended attribute" : "extended attributes";
  return "'" + logName + "': Replaced without its " + kind + " " + names + " (" +
         std::strerror(lost.front().error) + ")";
}

}  // namespace tarvel
