#pragma once

#include <cstdint>
#include <string>

namespace tarvel::bench {

struct SharedBlocksSetting {
  std::string tarvel;
  std::string copy;
  std::string plainFolder;  // a folder on a file system that cannot share blocks, ext4 here
  std::uint64_t sizeMiB;
  int rounds;
  double settleSeconds;
};

// The cases of --reflink: case 5's file (24-bit stereo, 16 MiB of silence in front) on the XFS and btrfs
// that scripts/cow-images mounts (TARVEL_COW_XFS, TARVEL_COW_BTRFS), converted and replaced with
// --reflink=always against cp --reflink=never and cp --reflink=always, with the share of the kept audio in
// shared extents, the new space taken (statfs) and the result read back by ffprobe and sox as the unpadded
// result reads; and on `plainFolder` the conversion with --reflink against the one without. Prints each
// figure beside its goal; raises an error when a result is wrong.
void RunSharedBlocksBench(const SharedBlocksSetting& setting);

}  // namespace tarvel::bench
