#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "AudioLayout.h"
#include "CutRules.h"
#include "FieldEdits.h"
#include "File.h"
#include "FileThreshold.h"
#include "FlacFrameRun.h"
#include "Reflink.h"
#include "SilenceScan.h"

namespace tarvel {

// The kinds of piece that a result is made of. Each names its length; a new kind joins the variant below
// and gets a copy of its own in WriteResult, and no container that does not plan it is touched.

// Bytes that the plan made: a header with its sizes, a chunk header, a pad.
struct PlannedBytes {
  std::vector<std::uint8_t> bytes;

  std::uint64_t Length() const { return bytes.size(); }
};

// A run of the source's bytes that the result holds unchanged.
struct SourceRange {
  std::uint64_t offset;
  std::uint64_t length;

  std::uint64_t Length() const { return length; }
};

// A run of the source's chunks that the result holds with the fields that follow the cut rewritten, by the
// rules of the source's container. The fields are found again as the run is copied, so that the plan stays
// small however many there are.
struct EditedRange {
  std::uint64_t offset;
  std::uint64_t length;

  std::uint64_t Length() const { return length; }
};

using ResultPiece = std::variant<PlannedBytes, SourceRange, EditedRange, FlacFrameRun>;

inline std::uint64_t LengthOf(const ResultPiece& piece) {
  return std::visit([](const auto& kind) { return kind.Length(); }, piece);
}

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

  void AddBytes(std::vector<std::uint8_t> bytes) { pieces.emplace_back(PlannedBytes{std::move(bytes)}); }
  // The source's run [from, to), unchanged or with its fields edited; nothing where it is empty.
  void AddSourceRange(std::uint64_t from, std::uint64_t to);
  void AddEditedRange(std::uint64_t from, std::uint64_t to);
};

// The scans of a plan over a source's frames, laid out as its header check found: the threshold that
// follows the file, resolved first, then the leading scan and the trailing search with every stage of the
// cut at the file's own rate.
struct ScannedCut {
  FileThreshold threshold;
  KeptAudio kept;
};

ScannedCut ScanForCut(SampleSource& source, const AudioLayout& layout, const CutRules& cut,
                      std::uint8_t* buffer);

// Plans the conversion of an open source by its stages, reading only what they must look at: the header
// check, the leading scan, the trailing search and the size fix-up, with the cut where `cut` puts it at the
// file's own rate. `buffer` holds BufferSize bytes. `reflink` Auto lays out the pad for shared blocks only
// where the source's file system can share them.
std::variant<ConversionPlan, Rejection> PlanConversion(File& source, LayoutRules rules, const CutRules& cut,
                                                       std::uint8_t* buffer,
                                                       Reflink reflink = Reflink::Never);

}  // namespace tarvel
