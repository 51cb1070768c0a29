#include "FlacConversion.h"

#include <algorithm>
#include <map>
#include <optional>

#include "BigEndian.h"
#include "FlacCodec.h"
#include "FlacCrc.h"
#include "FlacMd5.h"
#include "FlacMd5Pipeline.h"
#include "FlacMetadata.h"
#include "FlacSamples.h"
#include "RejectionReasons.h"
#include "SilenceScan.h"
#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

using Bytes = std::vector<std::uint8_t>;

Rejection Damaged() { return Rejected(DamagedFlacStream); }

// STREAMINFO's sizes of the result's frames as written: the least block size is that of the smallest frame
// but the last, which alone may be shorter, and never below the format's least.
class FrameSizes {
 public:
  void Add(std::uint32_t blockSize, std::uint64_t length) {
    if (last_) leastBlock_ = std::min(leastBlock_, *last_);
    last_ = blockSize;
    mostBlock_ = std::max(mostBlock_, blockSize);
    leastFrame_ = std::min(leastFrame_, length);
    mostFrame_ = std::max(mostFrame_, length);
  }

  void StoreInto(FlacStreamInfo& info) const {
    if (!last_) {
      info.minFrameSize = info.maxFrameSize = 0;  // unknown, as for a stream of no frames
      return;
    }
    std::uint32_t least = leastBlock_ == NoBlock ? *last_ : leastBlock_;
    info.minBlockSize = std::max(least, FlacMinBlockSize);
    info.maxBlockSize = std::max(mostBlock_, info.minBlockSize);
    info.minFrameSize = static_cast<std::uint32_t>(leastFrame_);
    info.maxFrameSize = static_cast<std::uint32_t>(mostFrame_);
  }

 private:
  static constexpr std::uint32_t NoBlock = ~std::uint32_t{0};
  std::optional<std::uint32_t> last_;
  std::uint32_t leastBlock_ = NoBlock;
  std::uint32_t mostBlock_ = 0;
  std::uint64_t leastFrame_ = ~std::uint64_t{0};
  std::uint64_t mostFrame_ = 0;
};

// Samples encoded again: as few frames as the format's largest block allows (one, unless a first kept part
// too short for a frame of its own joined a frame of the largest size), their samples as the MD5 takes them.
struct EncodedEdge {
  Bytes frames;
  Bytes audio;
  std::vector<std::pair<std::uint32_t, std::uint64_t>> sizes;  // each frame's block size and length
  std::uint64_t samples = 0;

  std::size_t Parts() const { return sizes.size(); }
};

std::size_t PartsFor(std::uint64_t samples) {
  return static_cast<std::size_t>((samples + FlacMaxBlockSize - 1) / FlacMaxBlockSize);
}

// `number` is the first frame's: its frame number, or its first sample's number.
EncodedEdge EncodeEdge(const std::vector<std::int32_t>& samples, const FlacStreamInfo& info, bool variable,
                       std::uint64_t number) {
  EncodedEdge edge;
  std::uint64_t count = samples.size() / info.channels;
  edge.samples = count;
  std::size_t parts = PartsFor(count);
  std::uint64_t done = 0;
  for (std::size_t part = 0; part < parts; ++part) {
    std::uint64_t size = (count - done) / (parts - part);
    auto block = static_cast<std::uint32_t>(size);
    Bytes frame = EncodeFlacFrame(samples.data() + done * info.channels, block, info);
    frame = RenumberFlacFrame(frame, variable, variable ? number + done : number + part);
    edge.sizes.emplace_back(block, frame.size());
    edge.frames.insert(edge.frames.end(), frame.begin(), frame.end());
    done += size;
  }
  AppendMd5Samples(samples.data(), samples.size(), info.bitsPerSample, edge.audio);
  return edge;
}

// Where the result's frames come from: the samples encoded in front, the source's frames kept whole
// [runFrom, runTo), and the samples encoded after.
struct FrameChoice {
  std::vector<std::int32_t> leading;
  std::vector<std::int32_t> trailing;
  std::uint64_t runFrom = 0;
  std::uint64_t runTo = 0;
  std::uint64_t trailingStart = 0;  // the source sample the samples after the run start at
  std::uint64_t trailingIndex = 0;  // and the source frame they come from
};

void AppendSamples(const std::vector<std::int32_t>& frame, std::uint64_t from, std::uint64_t to,
                   std::uint32_t channels, std::vector<std::int32_t>& out) {
  out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(from * channels),
             frame.begin() + static_cast<std::ptrdiff_t>(to * channels));
}

std::uint64_t EndOf(const FlacFrame& frame) { return frame.firstSample + frame.header.blockSize; }

// The kept samples [first, end) of a frame that a cut goes through are encoded again; a first kept part
// shorter than a frame may be, which only a last frame can be, joins the frame after it.
std::optional<FrameChoice> ChooseFrames(FlacSamples& samples, std::uint64_t first, std::uint64_t end,
                                        std::uint32_t channels) {
  FrameChoice choice;
  std::optional<FlacFrame> a = samples.FrameHolding(first);
  std::optional<FlacFrame> z = samples.FrameHolding(end - 1);
  if (!a || !z) return std::nullopt;
  std::vector<std::int32_t> decoded;
  bool runs = true;  // whether any frame after the leading samples is kept whole or encoded after them
  std::optional<FlacFrame> runFirst = a;
  if (first != a->firstSample) {
    if (!samples.Decode(*a, decoded)) return std::nullopt;
    bool alone = a->offset == z->offset;
    AppendSamples(decoded, first - a->firstSample, (alone ? end : EndOf(*a)) - a->firstSample, channels,
                  choice.leading);
    runs = !alone;
    if (runs) runFirst = samples.FrameAfter(*a);
    if (runs && EndOf(*a) - first < FlacMinBlockSize) {
      const FlacFrame b = *runFirst;
      if (!samples.Decode(b, decoded)) return std::nullopt;
      bool bLast = b.offset == z->offset;
      AppendSamples(decoded, 0, (bLast ? end : EndOf(b)) - b.firstSample, channels, choice.leading);
      runs = !bLast;
      if (runs) runFirst = samples.FrameAfter(b);
    }
    if (runs && !runFirst) return std::nullopt;
  }
  if (!runs) return choice;
  choice.runFrom = runFirst->offset;
  if (end == EndOf(*z)) {
    choice.runTo = z->offset + z->length;
  } else {
    if (!samples.Decode(*z, decoded)) return std::nullopt;
    AppendSamples(decoded, 0, end - z->firstSample, channels, choice.trailing);
    choice.runTo = z->offset;
    choice.trailingStart = z->firstSample;
    choice.trailingIndex = z->index;
  }
  return choice;
}

// The head of the result: the source's bytes up to the frames, with the bodies of the blocks that follow
// the cut replaced by theirs, which keep their sizes.
void AddHead(const FlacHead& head, const std::map<std::uint64_t, Bytes>& bodies,
             std::vector<ResultPiece>& pieces) {
  std::uint64_t at = 0;
  for (const auto& [offset, body] : bodies) {
    if (offset > at) pieces.emplace_back(SourceRange{at, offset - at});
    pieces.emplace_back(PlannedBytes{body});
    at = offset + body.size();
  }
  if (head.framesOffset > at) pieces.emplace_back(SourceRange{at, head.framesOffset - at});
}

Bytes ReadBody(File& source, const FlacBlockPlace& place) {
  Bytes body(place.length);
  source.ExpectBytes(source.ReadAt(place.offset, body.data(), body.size()), body.size());
  return body;
}

}  // namespace

std::variant<ConversionPlan, Rejection> PlanFlacConversion(File& source, const CutRules& cut,
                                                           std::uint8_t* buffer, Reflink reflink) {
  std::variant<FlacStreamEnds, Rejection> found = FindFlacStreamEnds(source);
  if (const auto* rejection = std::get_if<Rejection>(&found)) return *rejection;
  const FlacStreamEnds& ends = std::get<FlacStreamEnds>(found);
  const FlacHead& head = ends.head;
  const FlacStreamShape* shape = &ends.shape;
  ConversionPlan plan;
  plan.channels = static_cast<std::uint16_t>(head.info.channels);
  plan.reflink = reflink == Reflink::Always ? Reflink::Always : Reflink::Never;
  plan.layout = FlacDecodedLayout(ends, source.Size());
  if (!ends.first) {
    // No frames: nothing to cut, and the stream is copied as it is, unless its MD5, where it is set, is
    // not that of no audio: a decoder would find the copy damaged.
    if (head.info.md5 != std::array<std::uint8_t, 16>{} && head.info.md5 != FlacMd5().Digest()) {
      return Rejected(DamagedFlacStream);
    }
    plan.pieces.emplace_back(SourceRange{0, source.Size()});
    plan.cut.resultSize = source.Size();
    return plan;
  }
  FlacFrameWalk walk(source, head, *shape, buffer, BufferSize);
  FlacSamples samples(source, ends);
  const AudioLayout& layout = plan.layout;
  ScannedCut scanned = ScanForCut(samples, layout, cut, buffer);
  const KeptAudio& kept = scanned.kept;
  plan.threshold = scanned.threshold;
  if (samples.Damaged()) return Damaged();
  std::uint64_t first = kept.offset / layout.frameSize;
  std::uint64_t end = first + kept.length / layout.frameSize;

  FrameChoice choice;
  if (end > first) {
    std::optional<FrameChoice> chosen = ChooseFrames(samples, first, end, shape->channels);
    if (!chosen) return Damaged();
    choice = std::move(*chosen);
  }
  const std::uint32_t channels = shape->channels;
  std::size_t leadingParts = PartsFor(choice.leading.size() / channels);
  bool runs = choice.runTo > choice.runFrom || !choice.trailing.empty();
  // A short first frame is valid only where the stream numbers its samples; a stream that starts with a
  // whole frame stays as it was, and so does a result of one frame.
  bool variable = shape->variableBlocks || (leadingParts > 0 && (leadingParts > 1 || runs));

  FlacFrameRun run;
  run.head = head;
  run.shape = *shape;
  run.cutSamples = first;
  run.resultVariable = variable;
  run.resultIndex = leadingParts;
  run.offset = choice.runFrom;
  run.length = choice.runTo - choice.runFrom;
  run.md5Offset = head.streamInfo.offset + FlacMd5Offset;

  EncodedEdge leadingEdge = EncodeEdge(choice.leading, head.info, variable, 0);
  FrameSizes sizes;
  std::optional<FlacSeekTable> seekTable;
  if (head.seekTable) seekTable.emplace(ReadBody(source, *head.seekTable));
  std::uint64_t written = 0;
  auto addFrame = [&](std::uint64_t sourceSample, std::uint64_t resultSample, std::uint32_t block,
                      std::uint64_t length) {
    sizes.Add(block, length);
    if (seekTable) seekTable->Frame(sourceSample, resultSample, written, block);
    written += length;
  };
  std::uint64_t part = 0;
  for (const auto& [block, length] : leadingEdge.sizes) {
    addFrame(first + part, part, block, length);
    part += block;
  }

  // Every frame is checked, and those of the run are counted as the result will hold them.
  walk.StartAt(head.framesOffset, 0, 0);
  std::uint64_t total = 0;
  std::uint64_t runFrames = 0;
  while (std::optional<FlacFrame> frame = walk.Next()) {
    total = EndOf(*frame);
    if (frame->offset < run.offset || frame->offset >= choice.runTo) continue;
    if (runFrames++ == 0) {
      run.firstIndex = frame->index;
      run.firstSample = frame->firstSample;
    }
    std::uint64_t number = run.NumberOf(frame->index, frame->firstSample);
    std::uint64_t length = frame->length - frame->header.numberLength + CodedNumberLength(number);
    addFrame(frame->firstSample, frame->firstSample - first, frame->header.blockSize, length);
    run.writtenLength += length;
  }
  if (walk.Damaged() || total != samples.TotalSamples()) return Damaged();

  std::uint64_t trailingNumber =
      variable ? choice.trailingStart - first : choice.trailingIndex - run.firstIndex;
  if (runFrames == 0 && !variable) trailingNumber = leadingParts;
  EncodedEdge trailingEdge = EncodeEdge(choice.trailing, head.info, variable, trailingNumber);
  part = 0;
  for (const auto& [block, length] : trailingEdge.sizes) {
    addFrame(choice.trailingStart + part, choice.trailingStart - first + part, block, length);
    part += block;
  }
  run.leadingAudio = std::move(leadingEdge.audio);
  run.trailingAudio = std::move(trailingEdge.audio);
  run.framesLength = written;

  plan.cut = {first, end, 0, 0};
  FlacStreamInfo info = head.info;
  info.totalSamples = end - first;
  info.md5 = {};
  sizes.StoreInto(info);
  std::map<std::uint64_t, Bytes> bodies;
  Bytes streamInfo(FlacStreamInfoSize);
  StoreStreamInfo(info, streamInfo.data());
  bodies[head.streamInfo.offset] = std::move(streamInfo);
  if (seekTable) bodies[head.seekTable->offset] = seekTable->Rebuilt();
  if (head.cueSheet)
    bodies[head.cueSheet->offset] = CueSheetAfterCut(ReadBody(source, *head.cueSheet), plan.cut);

  AddHead(head, bodies, plan.pieces);
  if (!leadingEdge.frames.empty()) plan.AddBytes(std::move(leadingEdge.frames));
  plan.pieces.emplace_back(std::move(run));
  if (!trailingEdge.frames.empty()) plan.AddBytes(std::move(trailingEdge.frames));

  plan.LeadingSamplesRemoved = kept.leadingFrames;
  plan.TrailingSamplesRemoved = kept.trailingFrames;
  plan.SoundStart = kept.soundStart;
  plan.FramesAfterSound = kept.framesAfterSound;
  plan.FramesKept = end - first;
  plan.cut.keptBytes = written;
  plan.cut.resultSize = plan.ResultSize();
  return plan;
}

namespace {

// The result's bytes go out a mebibyte at a time.
constexpr std::size_t OutputSize = 1 << 20;

class FrameOutput {
 public:
  explicit FrameOutput(File& workFile) : workFile_(workFile) { bytes_.reserve(OutputSize); }

  void Add(const std::uint8_t* bytes, std::size_t size) {
    if (bytes_.size() + size > OutputSize) Flush();
    if (size > OutputSize) {
      workFile_.Write(bytes, size);
      return;
    }
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }

  void Flush() {
    workFile_.Write(bytes_.data(), bytes_.size());
    bytes_.clear();
  }

 private:
  File& workFile_;
  Bytes bytes_;
};

// The new CRC-16 of a frame whose header changed: the old one XOR the CRC of the change, the two headers
// aligned at their ends, followed by the rest of the frame in zeros.
std::uint16_t CrcAfterNewHeader(std::uint16_t crc, const std::uint8_t* oldHeader, std::size_t oldLength,
                                const std::uint8_t* newHeader, std::size_t newLength, std::uint64_t body) {
  std::uint8_t change[FlacMaxFrameHeaderSize] = {};
  std::size_t longest = std::max(oldLength, newLength);
  for (std::size_t i = 0; i < oldLength; ++i) change[longest - oldLength + i] ^= oldHeader[i];
  for (std::size_t i = 0; i < newLength; ++i) change[longest - newLength + i] ^= newHeader[i];
  return static_cast<std::uint16_t>(crc ^ FlacCrc16AfterZeros(FlacCrc16(change, longest), body));
}

}  // namespace

std::uint64_t WriteFlacFrameRun(File& source, const FlacFrameRun& run, File& workFile, std::uint8_t* buffer) {
  FlacMd5 md5;
  md5.Add(run.leadingAudio.data(), run.leadingAudio.size());
  {
    FlacMd5Pipeline decoded(source, run.head, md5, run.length);
    FlacFrameWalk walk(source, run.head, run.shape, buffer, BufferSize);
    walk.StartAt(run.offset, run.firstIndex, run.firstSample);
    FrameOutput output(workFile);
    Bytes longFrame;
    std::uint64_t end = run.offset + run.length;
    while (walk.Offset() < end) {
      std::optional<FlacFrame> frame = walk.Next();
      if (!frame) throw TarvelError::RejectingFile(std::string(DamagedFlacStream));
      const std::uint8_t* bytes = walk.FrameBytes(*frame);
      if (bytes == nullptr) {
        longFrame.resize(frame->length);
        source.ExpectBytes(source.ReadAt(frame->offset, longFrame.data(), longFrame.size()),
                           longFrame.size());
        bytes = longFrame.data();
      }
      std::uint8_t header[FlacMaxFrameHeaderSize];
      std::size_t headerLength = RewriteFlacFrameHeader(
          bytes, frame->header, run.resultVariable, run.NumberOf(frame->index, frame->firstSample), header);
      std::uint64_t body = frame->length - frame->header.length - FlacFrameFooterSize;
      std::uint16_t crc =
          CrcAfterNewHeader(frame->crc16, bytes, frame->header.length, header, headerLength, body);
      std::uint8_t footer[FlacFrameFooterSize] = {static_cast<std::uint8_t>(crc >> 8),
                                                  static_cast<std::uint8_t>(crc)};
      output.Add(header, headerLength);
      output.Add(bytes + frame->header.length, static_cast<std::size_t>(body));
      output.Add(footer, sizeof footer);
      decoded.Add(*frame);
    }
    output.Flush();
    decoded.Finish();
  }
  md5.Add(run.trailingAudio.data(), run.trailingAudio.size());
  std::array<std::uint8_t, 16> digest = md5.Digest();
  workFile.WriteAt(run.md5Offset, digest.data(), digest.size());
  return run.framesLength;
}

}  // namespace tarvel
