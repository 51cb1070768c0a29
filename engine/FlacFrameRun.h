#pragma once

#include <cstdint>
#include <vector>

#include "FlacStream.h"

namespace tarvel {

// A piece of a FLAC result: the run of the source's frames that it holds whole, each copied as it is but
// for its number and its two CRCs, which are written anew. Their places are found again as the run is
// copied, so that the plan stays small however many there are. The run also carries what the MD5 of the
// kept audio takes besides its own frames: the samples of the frames encoded again in front of it and after
// it, as the MD5 takes them, and where the result's STREAMINFO holds the MD5.
struct FlacFrameRun {
  std::uint64_t offset = 0;         // of its first frame in the source
  std::uint64_t length = 0;         // its bytes in the source
  std::uint64_t writtenLength = 0;  // and in the result, where numbers may take more or fewer bytes
  std::uint64_t firstIndex = 0;     // its first frame's place among the source's frames
  std::uint64_t firstSample = 0;    // and the number of its first sample
  std::uint64_t resultIndex = 0;    // the place the result gives that frame
  std::uint64_t cutSamples = 0;     // the samples cut in front: a sample number moves back by these
  bool resultVariable = false;      // the result numbers its samples, not its frames
  FlacHead head;
  FlacStreamShape shape;
  std::vector<std::uint8_t> leadingAudio;
  std::vector<std::uint8_t> trailingAudio;
  std::uint64_t md5Offset = 0;
  std::uint64_t framesLength = 0;  // every frame of the result as written, the encoded ones included

  std::uint64_t Length() const { return writtenLength; }

  // The number that the result's header gives a frame of the run.
  std::uint64_t NumberOf(std::uint64_t index, std::uint64_t sample) const {
    return resultVariable ? sample - cutSamples : index - firstIndex + resultIndex;
  }
};

}  // namespace tarvel
