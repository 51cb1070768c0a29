/*
 * Turns a cut into edits of the chunk fields in the WAV family that count frames or hold
 * positions, and keeps a `cue ` chunk's points by id for the region lengths of `adtl` lists.
 * EditWaveChunk picks a handler by the chunk's code. Each handler bounds its loop by what the
 * payload can hold, whatever count the chunk declares, and queues new values in FieldEdits. An
 * empty CuePoints leaves every region's length as it is.
 */
#include "WaveChunkFields.h"

#include <algorithm>

#include "LittleEndian.h"
#include "WaveTags.h"

namespace tarvel {

namespace {

// A `bext` chunk's time reference, a 64-bit count of samples since midnight, lies after its fixed texts;
// a chunk too short to hold it has none.
constexpr std::uint64_t TimeReferenceAt = 338;

// A `cue ` chunk: a count, then points of 24 bytes with the play position and the sample offset.
constexpr std::uint64_t CuePointSize = 24;
constexpr std::uint64_t CuePositionAt = 4;
constexpr std::uint64_t CueSampleOffsetAt = 20;

// A `smpl` chunk: 36 bytes with the count of loops at 28, then loops of 24 bytes with start and end.
constexpr std::uint64_t SamplerHeaderSize = 36;
constexpr std::uint64_t LoopCountAt = 28;
constexpr std::uint64_t LoopSize = 24;
constexpr std::uint64_t LoopStartAt = 8;
constexpr std::uint64_t LoopEndAt = 12;

// A `ltxt` chunk inside `LIST`/`adtl`: the id of its cue point, then the region's length in frames.
constexpr std::uint64_t LabelledLengthAt = 4;
constexpr std::uint64_t ListTypeSize = 4;

constexpr FourCC FactTag{"fact"};
constexpr FourCC BroadcastTag{"bext"};
constexpr FourCC SamplerTag{"smpl"};
constexpr FourCC ListTag{"LIST"};
constexpr FourCC AssociatedDataTag{"adtl"};
constexpr FourCC LabelledTextTag{"ltxt"};

// The bytes start zeroed, so bytes past what could be read count as zero.
std::uint32_t Uint32At(ReadAhead& source, std::uint64_t offset) {
  std::uint8_t bytes[4]{};
  source.ReadAt(offset, bytes, sizeof bytes);
  return LoadUint32(bytes);
}

std::uint64_t Uint64At(ReadAhead& source, std::uint64_t offset) {
  std::uint8_t bytes[8]{};
  source.ReadAt(offset, bytes, sizeof bytes);
  return LoadUint64(bytes);
}

// Rewrites a 32-bit position in place with the cut's mapping of its current value.
void EditPosition(ReadAhead& source, std::uint64_t offset, const CutPositions& cut, FieldEdits& edits) {
  edits.ReplaceUint32(offset, static_cast<std::uint32_t>(cut.Map(Uint32At(source, offset))));
}

void EditFrameCount(ReadAhead& source, std::uint64_t payload, std::uint64_t size, FrameCountField field,
                    const CutPositions& cut, FieldEdits& edits) {
  if (field == FrameCountField::Bits64) {
    if (size >= 8) edits.ReplaceUint64(payload, cut.Frames());
    return;
  }
  if (size < 4) return;
  // In RF64 a count equal to LargestSize32 says that ds64 holds the real one, so that marker is
  // kept.
  if (field == FrameCountField::Bits32OrDs64 && Uint32At(source, payload) == LargestSize32) return;
  edits.ReplaceUint32(payload, Saturated32(cut.Frames()));
}

void EditCuePoints(ReadAhead& source, std::uint64_t payload, std::uint64_t size, const CutPositions& cut,
                   FieldEdits& edits) {
  if (size < 4) return;
  // The declared count is held to what fits: a 52-byte payload has room for (52 - 4) / 24 = 2
  // points, whatever the count says.
  std::uint64_t points = std::min<std::uint64_t>(Uint32At(source, payload), (size - 4) / CuePointSize);
  for (std::uint64_t i = 0; i < points; ++i) {
    std::uint64_t point = payload + 4 + i * CuePointSize;
    // Both the play position at 4 and the sample offset at 20 of each point are mapped.
    EditPosition(source, point + CuePositionAt, cut, edits);
    EditPosition(source, point + CueSampleOffsetAt, cut, edits);
  }
}

void EditLoops(ReadAhead& source, std::uint64_t payload, std::uint64_t size, const CutPositions& cut,
               FieldEdits& edits) {
  if (size < SamplerHeaderSize) return;
  // For example, a 108-byte payload holds at most (108 - 36) / 24 = 3 loops.
  std::uint64_t loops =
      std::min<std::uint64_t>(Uint32At(source, payload + LoopCountAt), (size - SamplerHeaderSize) / LoopSize);
  for (std::uint64_t i = 0; i < loops; ++i) {
    std::uint64_t loop = payload + SamplerHeaderSize + i * LoopSize;
    EditPosition(source, loop + LoopStartAt, cut, edits);
    EditPosition(source, loop + LoopEndAt, cut, edits);
  }
}

// The sub-chunks of an `adtl` list, walked as far as they fit in it.
void EditRegions(ReadAhead& source, std::uint64_t payload, std::uint64_t size, const CuePoints& cuePoints,
                 const CutPositions& cut, FieldEdits& edits) {
  std::uint8_t type[4]{};
  // Only an `adtl` list is walked; other list types, and a payload too short to give its type, are
  // left alone.
  if (size < ListTypeSize || source.ReadAt(payload, type, 4) < 4 || !HasTag(type, AssociatedDataTag)) return;
  std::uint64_t end = payload + size;
  // `at` never passes `end` here, because the step below returns first, so `end - at` cannot wrap.
  for (std::uint64_t at = payload + ListTypeSize; end - at >= 8;) {
    std::uint8_t header[8]{};
    source.ReadAt(at, header, sizeof header);
    std::uint64_t subSize = LoadUint32(header + 4);
    std::uint64_t subPayload = at + 8;
    // A sub-chunk that runs past the list ends the walk.
    if (subSize > end - subPayload) return;
    // An `ltxt` needs 8 bytes for its cue id and length. Its length is replaced only when that cue
    // point is held, by cut.KeptLength of the region that starts at the point's sample offset.
    if (HasTag(header, LabelledTextTag) && subSize >= LabelledLengthAt + 4) {
      if (std::optional<std::uint32_t> position = cuePoints.PositionOf(Uint32At(source, subPayload))) {
        std::uint64_t lengthAt = subPayload + LabelledLengthAt;
        edits.ReplaceUint32(
            lengthAt, static_cast<std::uint32_t>(cut.KeptLength(*position, Uint32At(source, lengthAt))));
      }
    }
    // Sub-chunks are padded to an even size: one of 5 bytes at 100 puts the next at 100 + 8 + 5 +
    // 1 = 114.
    at = subPayload + subSize + subSize % 2;
    if (at > end) return;
  }
}

}  // namespace

void CuePoints::Read(ReadAhead& source, std::uint64_t payload, std::uint64_t size) {
  // A payload under 4 bytes leaves the points already held as they are; otherwise they are
  // replaced.
  if (size < 4) return;
  std::uint64_t count = std::min<std::uint64_t>(Uint32At(source, payload), (size - 4) / CuePointSize);
  count = std::min<std::uint64_t>(count, MaxCuePoints);
  points_.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t point = payload + 4 + i * CuePointSize;
    points_.emplace_back(Uint32At(source, point), Uint32At(source, point + CueSampleOffsetAt));
  }
  // The first point of an id counts, as a lookup in file order would find it.
  std::stable_sort(points_.begin(), points_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<std::uint32_t> CuePoints::PositionOf(std::uint32_t id) const {
  // This is a binary search over the points sorted by id. lower_bound lands on the first of
  // several equal ids, which stable_sort kept in file order, and the sample offset of that point
  // is returned.
  auto found = std::lower_bound(points_.begin(), points_.end(), id,
                                [](const auto& point, std::uint32_t wanted) { return point.first < wanted; });
  if (found == points_.end() || found->first != id) return std::nullopt;
  return found->second;
}

void EditWaveChunk(ReadAhead& source, FourCC id, std::uint64_t payload, std::uint64_t size,
                   FrameCountField frameCount, const CuePoints& cuePoints, const CutPositions& cut,
                   FieldEdits& edits) {
  if (id == FactTag) {
    EditFrameCount(source, payload, size, frameCount, cut, edits);
  } else if (id == BroadcastTag) {
    // The time reference needs 338 + 8 = 346 bytes of payload, and it gains cut.first samples.
    if (size >= TimeReferenceAt + 8) {
      edits.ReplaceUint64(payload + TimeReferenceAt, Uint64At(source, payload + TimeReferenceAt) + cut.first);
    }
  } else if (id == CueTag) {
    EditCuePoints(source, payload, size, cut, edits);
  } else if (id == SamplerTag) {
    EditLoops(source, payload, size, cut, edits);
  } else if (id == ListTag) {
    EditRegions(source, payload, size, cuePoints, cut, edits);
  }
}

}  // namespace tarvel
