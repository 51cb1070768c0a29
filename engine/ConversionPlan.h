#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "AudioLayout.h"
#include "CutRules.h"
#include "FieldEdits.h"
#include "File.h"
#include "FileThreshold.h"
#include "Reflink.h"

namespace tarvel {

// A run of the source's bytes that the result holds unchanged.
struct SourceRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// A run of the source's chunks that the result holds with the fields that follow the cut rewritten. The
// fields are found again as the run is copied, so that the plan stays small however many there are.
struct EditedRange {
  std::uint64_t offset;
  std::uint64_t length;
};

// A piece of the result: bytes that the plan made (a header with its sizes), a run of the source, or a run
// of its chunks with their fields edited.
using ResultPiece = std::variant<std::vector<std::uint8_t>, SourceRange, EditedRange>;

// Everything a conversion decides before it writes a byte: the result as its pieces in order, and the
// frames cut at each end. It is small whatever the source's size: the audio stays in the source. The
// source's layout and the kept frames are what the edited runs take their fields from.
struct ConversionPlan {
  std::vector<ResultPiece> pieces;
  std::uint64_t LeadingSamplesRemoved = 0;
  std::uint64_t TrailingSamplesRemoved = 0;
  // Where the sound lies, as the scans found it before any margin was kept: its first frame, and the
  // frames after it to the end, as the trailing search counts them. The frames kept around it are margins.
  std::uint64_t SoundStart = 0;
  std::uint64_t FramesAfterSound = 0;
  std::uint64_t FramesKept = 0;  // the whole frames between the two cuts
  std::uint16_t channels = 2;
  Reflink reflink = Reflink::Never;  // what the copy asks of the kernel: Never where no pad was laid out
  AudioLayout layout;
  CutPositions cut;
  FileThreshold threshold;  // the level and the amplitude that the scans used

  std::uint64_t ResultSize() const;
};

// Plans the conversion of an open source by its stages, reading only what they must look at: the header
// check, the leading scan, the trailing search and the size fix-up, with the cut where `cut` puts it at the
// file's own rate. `buffer` holds BufferSize bytes. `reflink` Auto lays out the pad for shared blocks only
// where the source's file system can share them.
std::variant<ConversionPlan, Rejection> PlanConversion(File& source, LayoutRules rules, const CutRules& cut,
                                                       std::uint8_t* buffer,
                                                       Reflink reflink = Reflink::Never);

}  // namespace tarvel
