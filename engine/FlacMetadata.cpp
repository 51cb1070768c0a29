/*
 * Rebuilds the seek table and the cue sheet of a cut FLAC stream. FlacSeekTable keeps the source
 * table's bytes. As the result's frames are reported in order through Frame, it advances one
 * cursor over the source points and records those whose sample starts a kept frame. Rebuilt then
 * writes the recorded points first and placeholders after them, in a table of the source's size.
 * CueSheetAfterCut checks the whole track and index layout before it remaps each offset through
 * the cut.
 */
#include "FlacMetadata.h"

#include "BigEndian.h"

namespace tarvel {

namespace {

// A seek point: its sample number and byte offset as 64-bit big-endian values, then its sample
// count in 16 bits.
constexpr std::size_t SeekPointSize = 18;
// The all-ones sample number marks a placeholder point.
constexpr std::uint64_t Placeholder = ~std::uint64_t{0};

void StoreBigUint64(std::uint8_t* bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// The cue sheet's layout: the catalog number, the lead-in, the CD-DA flag and its reserved bytes, the
// track count; each track its offset, number, ISRC, flags and reserved bytes, index count; each index its
// offset, number and reserved bytes.
constexpr std::size_t CdDaFlagOffset = 136;
constexpr std::uint8_t CdDaFlag = 0x80;
constexpr std::size_t TrackCountOffset = 395;
constexpr std::size_t SheetHeaderSize = 396;
constexpr std::size_t TrackSize = 36;
constexpr std::size_t IndexCountOffset = 35;
constexpr std::size_t IndexSize = 12;
constexpr std::uint64_t CdFrameSamples = 588;

}  // namespace

FlacSeekTable::FlacSeekTable(std::vector<std::uint8_t> source) : source_(std::move(source)) {}

void FlacSeekTable::Frame(std::uint64_t sourceSample, std::uint64_t resultSample, std::uint64_t resultOffset,
                          std::uint32_t samples) {
  // A trailing partial point is dropped by the integer division.
  std::size_t points = source_.size() / SeekPointSize;
  while (next_ < points) {
    std::uint64_t sample = LoadBigUint64(source_.data() + next_ * SeekPointSize);
    // The points are taken in ascending order, with placeholders last. The first point past this
    // frame's start waits for a later frame; a point that falls between two frame starts is
    // stepped over and not kept.
    if (sample == Placeholder || sample > sourceSample) return;
    ++next_;
    if (sample == sourceSample) kept_.push_back({resultSample, resultOffset, samples});
  }
}

std::vector<std::uint8_t> FlacSeekTable::Rebuilt() const {
  std::vector<std::uint8_t> table(source_.size(), 0);
  std::size_t points = source_.size() / SeekPointSize;
  for (std::size_t i = 0; i < points; ++i) {
    std::uint8_t* point = table.data() + i * SeekPointSize;
    if (i < kept_.size()) {
      StoreBigUint64(point, kept_[i].sample);
      StoreBigUint64(point + 8, kept_[i].offset);
      point[16] = static_cast<std::uint8_t>(kept_[i].samples >> 8);
      point[17] = static_cast<std::uint8_t>(kept_[i].samples);
    } else {
      StoreBigUint64(point, Placeholder);
    }
  }
  return table;
}

std::vector<std::uint8_t> CueSheetAfterCut(std::vector<std::uint8_t> sheet, const CutPositions& cut) {
  // Too short to hold the sheet's header, so it is returned unchanged.
  if (sheet.size() < SheetHeaderSize) return sheet;
  std::size_t tracks = sheet[TrackCountOffset];
  // Check the whole layout before a byte changes.
  std::size_t at = SheetHeaderSize;
  for (std::size_t t = 0; t < tracks; ++t) {
    if (at + TrackSize > sheet.size()) return sheet;
    // Each track spans 36 bytes plus 12 per index; a track with 2 indices spans 60.
    at += TrackSize + IndexSize * sheet[at + IndexCountOffset];
    if (at > sheet.size()) return sheet;
  }
  bool cdFrames = true;
  at = SheetHeaderSize;
  for (std::size_t t = 0; t < tracks; ++t) {
    std::uint8_t* track = sheet.data() + at;
    std::uint64_t offset = LoadBigUint64(track);
    std::uint64_t mapped = cut.Map(offset);
    StoreBigUint64(track, mapped);
    // The CD-DA flag survives only if every mapped track and index offset is a multiple of 588:
    // 1176 keeps it, 1000 clears it.
    cdFrames = cdFrames && mapped % CdFrameSamples == 0;
    std::size_t indices = track[IndexCountOffset];
    for (std::size_t i = 0; i < indices; ++i) {
      std::uint8_t* index = track + TrackSize + i * IndexSize;
      // The index's absolute source position is mapped, then made relative to the track's mapped
      // offset.
      std::uint64_t moved = cut.Map(offset + LoadBigUint64(index)) - mapped;
      StoreBigUint64(index, moved);
      cdFrames = cdFrames && moved % CdFrameSamples == 0;
    }
    at += TrackSize + IndexSize * indices;
  }
  if (!cdFrames) sheet[CdDaFlagOffset] &= static_cast<std::uint8_t>(~CdDaFlag);
  return sheet;
}

}  // namespace tarvel
