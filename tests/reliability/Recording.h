#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "WavFixture.h"

namespace tarvel::testing {

// A source of a batch with everything a test needs to judge what became of it.
struct Recording {
  std::string name;
  std::size_t silentLead = 0;
  std::size_t loud = 0;
  std::size_t silentTail = 0;  // within the reach of the trailing search, so that all of it goes

  Bytes Original() const { return MakeTrimmableWav(silentLead, loud, silentTail); }
  Bytes Trimmed() const { return MakeTrimmableWav(0, loud, 0); }
  std::vector<std::string> LogLines(const std::string& outputName) const {
    return {"'" + name + "': Stereo samples removed: " + std::to_string(silentLead) + " (leading), " +
                std::to_string(silentTail) + " (trailing)",
            "'" + name + "': New file is '" + outputName + "'"};
  }
};

// What a name in a folder holds; links are not followed, so that a fault's link is seen as a link.
struct EntryState {
  enum class Kind { Absent, File, Folder, Link, Other };
  Kind kind = Kind::Absent;
  Bytes bytes;  // a file's bytes, or a link's target

  bool operator==(const EntryState&) const = default;
};

inline EntryState StateOf(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {};
  if (S_ISREG(status.st_mode)) return {EntryState::Kind::File, ReadFile(path)};
  if (S_ISDIR(status.st_mode)) return {EntryState::Kind::Folder, {}};
  if (S_ISLNK(status.st_mode)) {
    std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
    ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    return {EntryState::Kind::Link, Bytes(target.begin(), target.begin() + std::max<ssize_t>(length, 0))};
  }
  return {EntryState::Kind::Other, {}};
}

inline EntryState FileHolding(const Bytes& bytes) { return {EntryState::Kind::File, bytes}; }

// A short form for failure messages: sources are megabytes long.
inline void PrintTo(const EntryState& state, std::ostream* out) {
  static constexpr const char* Kinds[] = {"absent", "file", "folder", "link", "other"};
  *out << Kinds[static_cast<int>(state.kind)] << " of " << state.bytes.size() << " bytes";
}

}  // namespace tarvel::testing
