#include "SizeFixup.h"

#include "BigEndian.h"
#include "Reflink.h"

namespace tarvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Wave64 chunks start on multiples of 8 bytes; its GUIDs as the result writes them.
constexpr std::uint64_t Wave64Alignment = 8;
constexpr std::uint64_t Wave64ChunkHeaderSize = 24;
const Bytes Wave64RiffGuid{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
const Bytes Wave64WaveGuid{0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const Bytes Wave64DataGuid{0x64, 0x61, 0x74, 0x61, 0xF3, 0xAC, 0xD3, 0x11,
                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
const Bytes Wave64JunkGuid{0x6A, 0x75, 0x6E, 0x6B, 0xF3, 0xAC, 0xD3, 0x11,
                           0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

// The AIFF `SSND` chunk's own fields in front of its frames: the offset of the first frame, the block size.
constexpr std::uint64_t SoundFieldsSize = 8;

// How a container can hold the pad in front of its frames that lets their blocks be shared: the multiple
// that its length must be (RIFF chunks are even, Wave64 chunks multiples of 8) and the least it can be,
// a chunk header. AIFF moves its frames by the SSND offset, a byte at a time.
struct PadShape {
  std::uint64_t multiple;
  std::uint64_t least;
};

PadShape PadShapeOf(Container container) {
  switch (container) {
    case Container::Riff:
    case Container::Rf64:
      return {2, ChunkHeaderSize};
    case Container::Wave64:
      return {Wave64Alignment, Wave64ChunkHeaderSize};
    case Container::Aiff:
      break;
  }
  return {1, 0};
}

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

enum class Order { Little, Big };

Bytes Tagged(const char* tag, std::uint64_t size, Order order = Order::Little) {
  Bytes bytes(tag, tag + 4);
  bytes.resize(8);
  if (order == Order::Little) {
    StoreUint32(bytes.data() + 4, static_cast<std::uint32_t>(size));
  } else {
    StoreBigUint32(bytes.data() + 4, static_cast<std::uint32_t>(size));
  }
  return bytes;
}

Bytes GuidSized(const Bytes& guid, std::uint64_t size) {
  Bytes bytes = guid;
  bytes.resize(guid.size() + 8);
  StoreUint64(bytes.data() + guid.size(), size);
  return bytes;
}

void AddRange(std::vector<ResultPiece>& pieces, std::uint64_t from, std::uint64_t to) {
  if (to > from) pieces.emplace_back(SourceRange{from, to - from});
}

void AddEditedRange(std::vector<ResultPiece>& pieces, std::uint64_t from, std::uint64_t to) {
  if (to > from) pieces.emplace_back(EditedRange{from, to - from});
}

// The kept frames, then the pad byte that a chunk of odd size takes in RIFF and AIFF.
void AddKeptAudio(std::vector<ResultPiece>& pieces, const KeptAudio& kept, std::uint64_t chunkSize) {
  AddRange(pieces, kept.offset, kept.offset + kept.length);
  if (chunkSize % 2 != 0) pieces.emplace_back(Bytes{0});
}

// The canonical result: the source's 44 header bytes with both sizes taken from the result's length.
void LayOutCanonical(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  Bytes header(layout.header.begin(), layout.header.end());
  StoreUint32(header.data() + RiffSizeOffset, static_cast<std::uint32_t>(HeaderSize + kept.length - 8));
  StoreUint32(header.data() + DataSizeOffset, static_cast<std::uint32_t>(kept.length));
  plan.pieces.emplace_back(std::move(header));
  AddRange(plan.pieces, kept.offset, kept.offset + kept.length);
}

// A `JUNK` chunk of `size` bytes with its header, or nothing.
void AddJunkChunk(std::vector<ResultPiece>& pieces, std::uint64_t size) {
  if (size == 0) return;
  Bytes chunk = Tagged("JUNK", size - ChunkHeaderSize);
  chunk.resize(size, 0);
  pieces.emplace_back(std::move(chunk));
}

// Wave64's junk chunk, whose size counts its header.
void AddWave64JunkChunk(std::vector<ResultPiece>& pieces, std::uint64_t size) {
  if (size == 0) return;
  Bytes chunk = GuidSized(Wave64JunkGuid, size);
  chunk.resize(size, 0);
  pieces.emplace_back(std::move(chunk));
}

// RIFF and RF64: the form header, every chunk in front of the data as it was but for the fields that
// follow the cut, the data chunk with the kept frames, and all that followed the data chunk. RF64 keeps a
// 32-bit size of 0xFFFFFFFF, whose value ds64 holds, and so does a size the result outgrows.
void LayOutRiff(const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});  // the form header, once the result's size is known
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
  AddJunkChunk(plan.pieces, pad);
  plan.pieces.emplace_back(Tagged("data", layout.dataSizeInDs64 ? LargestSize32 : Saturated32(kept.length)));
  AddKeptAudio(plan.pieces, kept, kept.length);
  AddEditedRange(plan.pieces, layout.afterData, layout.fileSize);

  std::uint64_t resultSize = plan.ResultSize() + RiffHeaderSize;
  bool rf64 = layout.container == Container::Rf64;
  Bytes riff =
      Tagged(rf64 ? "RF64" : "RIFF", layout.riffSizeInDs64 ? LargestSize32 : Saturated32(resultSize - 8));
  if (rf64) std::copy_n(layout.header.begin(), 4, riff.begin());  // RF64 or BW64, as the source had it
  riff.insert(riff.end(), {'W', 'A', 'V', 'E'});
  plan.pieces.front() = std::move(riff);
}

// Wave64: the sizes count the chunk headers, and zeros after the kept frames bring the chunks that follow
// back to a multiple of 8 bytes. A data chunk that ends the file gets none, as the tools write it: their
// readers take the bytes to the end of the file as frames.
void LayOutWave64(const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
  AddWave64JunkChunk(plan.pieces, pad);
  plan.pieces.emplace_back(GuidSized(Wave64DataGuid, Wave64ChunkHeaderSize + kept.length));
  AddRange(plan.pieces, kept.offset, kept.offset + kept.length);
  std::uint64_t padding = (Wave64Alignment - kept.length % Wave64Alignment) % Wave64Alignment;
  if (padding > 0 && layout.afterData < layout.fileSize) plan.pieces.emplace_back(Bytes(padding, 0));
  AddEditedRange(plan.pieces, layout.afterData, layout.fileSize);

  Bytes header = GuidSized(Wave64RiffGuid, plan.ResultSize() + layout.formHeaderSize);
  header.insert(header.end(), Wave64WaveGuid.begin(), Wave64WaveGuid.end());
  plan.pieces.front() = std::move(header);
}

// AIFF: the `SSND` chunk keeps its offset, block size and the bytes up to its first frame. A pad for
// sharing goes after those bytes, and the offset grows by it, as the format provides for aligned frames.
void LayOutAiff(const AudioLayout& layout, const KeptAudio& kept, std::uint64_t pad, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
  std::uint64_t soundPayload = layout.dataHeader + ChunkHeaderSize;
  std::uint64_t soundSize = layout.dataOffset - soundPayload + pad + kept.length;
  plan.pieces.emplace_back(Tagged("SSND", soundSize, Order::Big));
  if (pad == 0) {
    AddRange(plan.pieces, soundPayload, layout.dataOffset);
  } else {
    std::uint64_t fieldsEnd = soundPayload + SoundFieldsSize;
    Bytes offset(4);
    StoreBigUint32(offset.data(), static_cast<std::uint32_t>(layout.dataOffset - fieldsEnd + pad));
    plan.pieces.emplace_back(std::move(offset));
    AddRange(plan.pieces, soundPayload + 4, layout.dataOffset);
    plan.pieces.emplace_back(Bytes(pad, 0));
  }
  AddKeptAudio(plan.pieces, kept, soundSize);
  AddEditedRange(plan.pieces, layout.afterData, layout.fileSize);

  Bytes form = Tagged("FORM", plan.ResultSize() + layout.formHeaderSize - 8, Order::Big);
  form.insert(form.end(), layout.header.begin() + 8, layout.header.begin() + 12);  // AIFF or AIFC
  plan.pieces.front() = std::move(form);
}

}  // namespace

ConversionPlan FixSizes(const AudioLayout& layout, const KeptAudio& found, Reflink reflink) {
  ConversionPlan plan;
  bool padded = reflink != Reflink::Never && layout.rules == LayoutRules::AnyWav && found.length > 0;
  PadShape shape = PadShapeOf(layout.container);
  KeptAudio kept = padded ? WithFramesForThePad(layout, found, shape) : found;
  std::uint64_t pad = padded ? SharingPadSize(layout, kept, shape) : 0;
  plan.reflink = padded ? reflink : Reflink::Never;
  plan.LeadingSamplesRemoved = kept.leadingFrames;
  plan.TrailingSamplesRemoved = kept.trailingFrames;
  plan.SoundStart = kept.soundStart;
  plan.FramesAfterSound = kept.framesAfterSound;
  plan.FramesKept = kept.length / layout.frameSize;
  plan.channels = layout.channels;
  plan.layout = layout;
  if (layout.rules == LayoutRules::Canonical) {
    LayOutCanonical(layout, kept, plan);
    return plan;
  }
  switch (layout.container) {
    case Container::Riff:
    case Container::Rf64:
      LayOutRiff(layout, kept, pad, plan);
      break;
    case Container::Wave64:
      LayOutWave64(layout, kept, pad, plan);
      break;
    case Container::Aiff:
      LayOutAiff(layout, kept, pad, plan);
      break;
  }
  std::uint64_t first = kept.leadingFrames;
  plan.cut = {first, first + kept.length / layout.frameSize, kept.length, plan.ResultSize()};
  return plan;
}

}  // namespace tarvel
