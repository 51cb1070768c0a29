#include "SizeFixup.h"

#include "LittleEndian.h"

namespace tarvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Uint32Bytes(std::uint64_t value) {
  Bytes bytes(4);
  StoreUint32(bytes.data(), static_cast<std::uint32_t>(value));
  return bytes;
}

Bytes Uint64Bytes(std::uint64_t value) {
  Bytes bytes(8);
  StoreUint64(bytes.data(), value);
  return bytes;
}

Bytes Tagged(const char* tag, std::uint64_t size) {
  Bytes bytes(tag, tag + 4);
  Bytes field = Uint32Bytes(size);
  bytes.insert(bytes.end(), field.begin(), field.end());
  return bytes;
}

void AddRange(std::vector<ResultPiece>& pieces, std::uint64_t from, std::uint64_t to) {
  if (to > from) pieces.emplace_back(SourceRange{from, to - from});
}

// The canonical result: the source's 44 header bytes with both sizes taken from the result's length.
void LayOutCanonical(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  Bytes header(layout.header.begin(), layout.header.end());
  StoreUint32(header.data() + RiffSizeOffset, static_cast<std::uint32_t>(HeaderSize + kept.length - 8));
  StoreUint32(header.data() + DataSizeOffset, static_cast<std::uint32_t>(kept.length));
  plan.pieces.emplace_back(std::move(header));
  AddRange(plan.pieces, kept.offset, kept.offset + kept.length);
}

// The any-WAV result: the RIFF header, every chunk in front of the data as it was but for the fields that
// follow the cut, the data chunk with the kept frames, and all that followed the data chunk, unchanged.
void LayOutChunks(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});  // the RIFF header, once the result's size is known
  std::uint64_t at = RiffHeaderSize;
  for (const ChunkPatch& patch : layout.patches) {
    AddRange(plan.pieces, at, patch.offset);
    Bytes field = patch.field == ChunkPatch::Field::FrameCount
                      ? Uint32Bytes(kept.length / layout.frameSize)
                      : Uint64Bytes(patch.original + kept.leadingFrames);
    at = patch.offset + field.size();
    plan.pieces.emplace_back(std::move(field));
  }
  AddRange(plan.pieces, at, layout.dataOffset - ChunkHeaderSize);
  plan.pieces.emplace_back(Tagged("data", kept.length));
  AddRange(plan.pieces, kept.offset, kept.offset + kept.length);
  if (kept.length % 2 != 0) plan.pieces.emplace_back(Bytes{0});
  AddRange(plan.pieces, layout.afterData, layout.fileSize);

  Bytes riff = Tagged("RIFF", plan.ResultSize() + RiffHeaderSize - 8);
  riff.insert(riff.end(), {'W', 'A', 'V', 'E'});
  plan.pieces.front() = std::move(riff);
}

}  // namespace

ConversionPlan FixSizes(const AudioLayout& layout, const KeptAudio& kept) {
  ConversionPlan plan;
  plan.LeadingSamplesRemoved = kept.leadingFrames;
  plan.TrailingSamplesRemoved = kept.trailingFrames;
  plan.FramesKept = kept.length / layout.frameSize;
  plan.channels = layout.channels;
  if (layout.rules == LayoutRules::Canonical) {
    LayOutCanonical(layout, kept, plan);
  } else {
    LayOutChunks(layout, kept, plan);
  }
  return plan;
}

}  // namespace tarvel
