#include "ResultMatch.h"

#include <algorithm>
#include <cstring>
#include <variant>
#include <vector>

#include "Container.h"
#include "ReadAhead.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

bool SourceHolds(File& source, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                 std::uint8_t* buffer) {
  while (count > 0) {
    std::size_t step = std::min(count, BufferSize);
    if (source.ReadAt(offset, buffer, step) != step || std::memcmp(buffer, bytes, step) != 0) return false;
    offset += step;
    bytes += step;
    count -= step;
  }
  return true;
}

// Takes the place of the copy's edits, and tells whether each new field's bytes are the source's own.
class FieldMatch : public FieldEdits {
 public:
  FieldMatch(File& source, std::uint8_t* buffer) : source_(source), buffer_(buffer) {}

  void Replace(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) override {
    if (matches_ && !SourceHolds(source_, offset, bytes, size, buffer_)) matches_ = false;
  }

  bool Matches() const { return matches_; }

 private:
  File& source_;
  std::uint8_t* buffer_;
  bool matches_ = true;
};

// Whether each kind of piece, starting at `written` in the result, holds the source's bytes there.
struct PieceMatch {
  File& source;
  const ConversionPlan& plan;
  std::uint8_t* buffer;
  std::uint64_t written = 0;

  bool operator()(const PlannedBytes& planned) const {
    return SourceHolds(source, written, planned.bytes.data(), planned.bytes.size(), buffer);
  }

  bool operator()(const SourceRange& range) const { return range.offset == written; }

  bool operator()(const EditedRange& edited) const {
    if (edited.offset != written) return false;
    FieldMatch match(source, buffer);
    ReadAhead ahead(source);
    plan.layout.container->EditFields(ahead, plan.layout, plan.cut, edited.offset,
                                      edited.offset + edited.length, match);
    return match.Matches();
  }

  // Its STREAMINFO takes the MD5 of what the copy decodes, which the plan does not know: a FLAC result is
  // written whenever it is asked for.
  bool operator()(const FlacFrameRun&) const { return false; }
};

}  // namespace

bool ResultEqualsSource(File& source, const ConversionPlan& plan, std::uint8_t* buffer) {
  if (plan.LeadingSamplesRemoved != 0 || plan.TrailingSamplesRemoved != 0) return false;
  if (plan.ResultSize() != source.Size()) return false;
  PieceMatch match{source, plan, buffer};
  for (const ResultPiece& piece : plan.pieces) {
    if (!std::visit(match, piece)) return false;
    match.written += LengthOf(piece);
  }
  return true;
}

}  // namespace tarvel
