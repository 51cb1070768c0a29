#pragma once

namespace tarvel {

// Whether a result shares the blocks of its source's kept audio on a file system that can give one file
// the blocks of another, as `cp --reflink` asks it: never (the result as it has always been), where the
// source's file system can (a pad in front of the audio, and the copy left to the kernel), or always (the
// pad, and a file whose blocks were copied instead fails). Only the any-file rules can take a pad.
enum class Reflink { Never, Auto, Always };

// The block size whose offsets the pad makes agree: the kernel shares whole blocks of 4 KiB, the block
// size of XFS and btrfs as they are made by default.
inline constexpr unsigned SharedBlockSize = 4096;

}  // namespace tarvel
