#include "SizeFixup.h"

#include "BigEndian.h"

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

// RIFF and RF64: the form header, every chunk in front of the data as it was but for the fields that
// follow the cut, the data chunk with the kept frames, and all that followed the data chunk. RF64 keeps a
// 32-bit size of 0xFFFFFFFF, whose value ds64 holds, and so does a size the result outgrows.
void LayOutRiff(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});  // the form header, once the result's size is known
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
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
void LayOutWave64(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
  plan.pieces.emplace_back(GuidSized(Wave64DataGuid, Wave64ChunkHeaderSize + kept.length));
  AddRange(plan.pieces, kept.offset, kept.offset + kept.length);
  std::uint64_t padding = (Wave64Alignment - kept.length % Wave64Alignment) % Wave64Alignment;
  if (padding > 0 && layout.afterData < layout.fileSize) plan.pieces.emplace_back(Bytes(padding, 0));
  AddEditedRange(plan.pieces, layout.afterData, layout.fileSize);

  Bytes header = GuidSized(Wave64RiffGuid, plan.ResultSize() + layout.formHeaderSize);
  header.insert(header.end(), Wave64WaveGuid.begin(), Wave64WaveGuid.end());
  plan.pieces.front() = std::move(header);
}

// AIFF: the `SSND` chunk keeps its offset, block size and the bytes up to its first frame.
void LayOutAiff(const AudioLayout& layout, const KeptAudio& kept, ConversionPlan& plan) {
  plan.pieces.emplace_back(Bytes{});
  AddEditedRange(plan.pieces, layout.formHeaderSize, layout.dataHeader);
  std::uint64_t soundPayload = layout.dataHeader + ChunkHeaderSize;
  std::uint64_t soundSize = layout.dataOffset - soundPayload + kept.length;
  plan.pieces.emplace_back(Tagged("SSND", soundSize, Order::Big));
  AddRange(plan.pieces, soundPayload, layout.dataOffset);
  AddKeptAudio(plan.pieces, kept, soundSize);
  AddEditedRange(plan.pieces, layout.afterData, layout.fileSize);

  Bytes form = Tagged("FORM", plan.ResultSize() + layout.formHeaderSize - 8, Order::Big);
  form.insert(form.end(), layout.header.begin() + 8, layout.header.begin() + 12);  // AIFF or AIFC
  plan.pieces.front() = std::move(form);
}

}  // namespace

ConversionPlan FixSizes(const AudioLayout& layout, const KeptAudio& kept) {
  ConversionPlan plan;
  plan.LeadingSamplesRemoved = kept.leadingFrames;
  plan.TrailingSamplesRemoved = kept.trailingFrames;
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
      LayOutRiff(layout, kept, plan);
      break;
    case Container::Wave64:
      LayOutWave64(layout, kept, plan);
      break;
    case Container::Aiff:
      LayOutAiff(layout, kept, plan);
      break;
  }
  std::uint64_t first = kept.leadingFrames;
  plan.cut = {first, first + kept.length / layout.frameSize, kept.length, plan.ResultSize()};
  return plan;
}

}  // namespace tarvel
