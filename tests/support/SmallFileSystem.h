#pragma once

#include <cstdint>
#include <string>

namespace tarvel::testing {

// A small file system of its own (tmpfs), mounted on a folder for as long as the object lives, so that a
// test can fill it and make a write fail as on a full disk. Mounting needs root: Mounted() tells whether it
// could be done, so that a test that needs it can be skipped where it cannot.
class SmallFileSystem {
 public:
  // `options` are further tmpfs mount options, such as "nr_inodes=4", which also bounds the room for
  // extended attributes.
  SmallFileSystem(const std::string& folder, std::uint64_t bytes, const std::string& options = "");
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  ~SmallFileSystem();

  bool Mounted() const { return mounted_; }
  // Takes all of its free room but `left` bytes with a file of the name `filler` in it.
  void Fill(const std::string& filler, std::uint64_t left) const;

 private:
  std::string folder_;
  bool mounted_ = false;
};

}  // namespace tarvel::testing
