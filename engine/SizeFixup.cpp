#include "SizeFixup.h"

#include <optional>

#include "Container.h"

namespace tarvel {

namespace {

// Without a pad the result's frames start where the source's do, so the first kept byte lies as far ahead
// of its place in the source as the leading cut. Where the pad cannot take that distance, more of the
// leading silence is kept, a frame at a time: no frames at all cut needs no pad.
KeptAudio WithFramesForThePad(const AudioLayout& layout, KeptAudio kept, const PadShape& shape) {
  while ((kept.offset - layout.dataOffset) % shape.multiple != 0) {
    kept.offset -= layout.frameSize;
    kept.length += layout.frameSize;
    --kept.leadingFrames;
  }
  return kept;
}

// The pad that puts the first kept byte at its source's offset within a shared block: none when it lies
// there already, and a block more where a chunk header would not fit.
std::uint64_t SharingPadSize(const AudioLayout& layout, const KeptAudio& kept, const PadShape& shape) {
  std::uint64_t pad = (kept.offset - layout.dataOffset) % SharedBlockSize;
  return pad != 0 && pad < shape.least ? pad + SharedBlockSize : pad;
}

}  // namespace

ConversionPlan FixSizes(File& source, const AudioLayout& layout, const KeptAudio& found, Reflink reflink) {
  ConversionPlan plan;
  std::optional<PadShape> shape;
  if (reflink != Reflink::Never && found.length > 0) shape = layout.container->Pad();
  KeptAudio kept = shape ? WithFramesForThePad(layout, found, *shape) : found;
  std::uint64_t pad = shape ? SharingPadSize(layout, kept, *shape) : 0;
  plan.reflink = shape ? reflink : Reflink::Never;
  plan.LeadingSamplesRemoved = kept.leadingFrames;
  plan.TrailingSamplesRemoved = kept.trailingFrames;
  plan.SoundStart = kept.soundStart;
  plan.FramesAfterSound = kept.framesAfterSound;
  plan.FramesKept = kept.length / layout.frameSize;
  plan.channels = layout.channels;
  plan.layout = layout;
  layout.container->LayOut(source, layout, kept, pad, plan);
  std::uint64_t first = kept.leadingFrames;
  plan.cut = {first, first + kept.length / layout.frameSize, kept.length, plan.ResultSize()};
  return plan;
}

}  // namespace tarvel
