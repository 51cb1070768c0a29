#include "CanonicalContainer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "LittleEndian.h"
#include "RejectionReasons.h"
#include "WaveTags.h"

namespace tarvel {

namespace {

using namespace std::string_view_literals;

// A header field as the source must hold it; a field without an expected value is taken unchecked.
// 16-bit values are compared as their two little-endian bytes.
struct HeaderField {
  std::size_t size;
  std::string_view expected;
  std::string_view mismatch;
};

constexpr std::array<HeaderField, 12> HeaderFields{{
    {4, RiffTag.Text(), NoRiffIdentifier},
    {4, {}, {}},  // RIFF size
    {4, WaveTag.Text(), NoWaveIdentifier},
    {4, FormatTag.Text(), "No \"fmt \" identifier"sv},
    {4, {}, {}},  // format chunk size
    {2, "\x01\x00"sv, "No PCM format"sv},
    {2, "\x02\x00"sv, "Not stereo format"sv},
    {8, {}, {}},  // sample rate and byte rate
    {2, "\x04\x00"sv, "Number of bytes/sample incorrect"sv},
    {2, "\x10\x00"sv, "Number of bits/sample incorrect"sv},
    {4, DataTag.Text(), "No \"data\" identifier"sv},
    {4, {}, {}},  // data size
}};

class CanonicalWave final : public Container {
 public:
  // Every field is checked in file order, and the first that does not match names the rejection; a
  // checked field that the file ends inside does not match. A source that ends inside an unchecked field
  // (only the data size can be) is accepted: the layout rewrites that field. Every byte from offset 44 to
  // the end of the file counts as sample data.
  std::variant<AudioLayout, Rejection> Read(File& source) const override {
    AudioLayout layout;
    layout.container = this;
    std::size_t available = source.ReadAt(0, layout.header.data(), layout.header.size());
    std::size_t at = 0;
    for (const HeaderField& field : HeaderFields) {
      if (!field.expected.empty() &&
          (available < at + field.size ||
           std::memcmp(layout.header.data() + at, field.expected.data(), field.size) != 0)) {
        return Rejected(field.mismatch);
      }
      at += field.size;
    }
    layout.fileSize = source.Size();
    if (layout.fileSize > MaxFileSize) return Rejected(FileTooLarge);
    layout.sampleRate = LoadUint32(layout.header.data() + SampleRateOffset);
    layout.dataEnd = std::max<std::uint64_t>(layout.fileSize, HeaderSize);
    layout.afterData = layout.dataEnd;
    return layout;
  }

  // The canonical rules take no pad: their results are as they have always been.
  std::optional<PadShape> Pad() const override { return std::nullopt; }

  // The source's 44 header bytes with both sizes taken from the result's length, then the kept frames.
  void LayOut(File&, const AudioLayout& layout, const KeptAudio& kept, std::uint64_t,
              ConversionPlan& plan) const override {
    std::vector<std::uint8_t> header(layout.header.begin(), layout.header.end());
    StoreUint32(header.data() + RiffSizeOffset, static_cast<std::uint32_t>(HeaderSize + kept.length - 8));
    StoreUint32(header.data() + DataSizeOffset, static_cast<std::uint32_t>(kept.length));
    plan.AddBytes(std::move(header));
    plan.AddSourceRange(kept.offset, kept.offset + kept.length);
  }

  // No field but the two sizes follows the cut, and the header carries those: nothing is planned edited.
  void EditFields(ReadAhead&, const AudioLayout&, const CutPositions&, std::uint64_t, std::uint64_t,
                  FieldEdits&) const override {}
};

}  // namespace

const Container& CanonicalContainer() {
  static const CanonicalWave unit;
  return unit;
}

}  // namespace tarvel
