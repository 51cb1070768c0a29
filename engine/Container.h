#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

#include "AudioLayout.h"
#include "ConversionPlan.h"
#include "FieldEdits.h"
#include "File.h"
#include "ReadAhead.h"
#include "SilenceScan.h"

namespace tarvel {

// How a container holds the pad in front of its frames that gives the first kept byte the offset within
// a shared block that it has in the source: the multiple that the pad's length must be, and the least it
// can be (a chunk header, or 0 where the frames move by a field of their own).
struct PadShape {
  std::uint64_t multiple;
  std::uint64_t least;
};

// One container of the family, one unit in one file that holds its own tags and sizes. What it must
// provide, each step reading no more than it needs:
// - Read: its header checked in the order its fields lie, into the layout of where the frames lie (with
//   `container` pointing back at it), or the reason the source is rejected. Only what every later stage
//   needs goes into the layout; what its own steps need again they read again from the source.
// - Pad: how it holds a pad for shared blocks, or none where a result of it never shares its blocks.
// - LayOut: the result around the kept frames as pieces of the plan, every size and count already right,
//   so that the result is written once and never patched. Runs of the source whose fields follow the cut
//   are planned as edited ranges, which the copy hands back to EditFields.
// - EditFields: the fields that follow the cut in the source's run [from, to), one of its edited ranges,
//   written through `edits` in the order they lie.
class Container {
 public:
  virtual ~Container() = default;

  virtual std::variant<AudioLayout, Rejection> Read(File& source) const = 0;
  virtual std::optional<PadShape> Pad() const = 0;
  // `pad` is the length of the pad in front of the frames, 0 for none; `kept` already holds the frames
  // that the pad's shape needs kept.
  virtual void LayOut(File& source, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad,
                      ConversionPlan& plan) const = 0;
  virtual void EditFields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut,
                          std::uint64_t from, std::uint64_t to, FieldEdits& edits) const = 0;
};

// The first bytes of a file, zeros where it is shorter: what the any-file rules tell its container by.
using LeadBytes = std::array<std::uint8_t, 16>;

// A container of the any-file rules, which also says whether a file's first bytes are its own. A file's
// name is never looked at. The containers are asked in the order of the list in Containers.cpp.
class AnyFileContainer : public Container {
 public:
  virtual bool Claims(const LeadBytes& first) const = 0;
};

}  // namespace tarvel
