#include "ResultCopy.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "Container.h"
#include "FlacConversion.h"
#include "ParallelSearch.h"
#include "ReadAhead.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

// Where a copy in the kernel runs fastest: a performance hint only, since any values give the same bytes.
constexpr std::uint64_t PageSize = 4096;
constexpr std::uint64_t PageCacheAlignment = 65536;
// A run of up to a mebibyte goes to the kernel from its first byte: its few steps gain less from the
// alignment than a head through the buffer costs, a read and a write of up to 64 KiB for each file.
constexpr std::uint64_t ShortRun = 1 << 20;

// On ext4 copy_file_range moves 64 KiB at a time, cut at the source's page boundaries, and the page cache
// takes each step fastest when it lands on a 64 KiB boundary of the working file. That is possible only
// where the run lies at the same place within a page in both files; then the bytes up to the working
// file's next 64 KiB boundary go through the buffer, and the kernel takes over from there.
bool SamePlaceInAPage(const SourceRange& range, std::uint64_t written) {
  return (range.offset - written) % PageSize == 0;
}

std::uint64_t BytesBeforeKernelCopy(const SourceRange& range, std::uint64_t written,
                                    std::uint64_t alignment) {
  return std::min(range.length, (alignment - written % alignment) % alignment);
}

// A copy that is to share blocks hands the kernel the run from the next block boundary on: a range that
// starts inside a block is copied whole, even where both files agree on the offset within it. The head
// goes through the buffer, and the kernel shares every whole block after it, and the tail too where it
// ends the source.
std::uint64_t KernelCopyAlignment(const ConversionPlan& plan, const SourceRange& range) {
  if (plan.reflink != Reflink::Never) return SharedBlockSize;
  return range.length <= ShortRun ? 1 : PageCacheAlignment;
}

// The whole blocks of a run that the kernel was asked to share: from its head to the last block boundary,
// or to its end where that ends the source.
std::uint64_t ShareableLength(const File& source, const SourceRange& range, std::uint64_t head) {
  std::uint64_t end = range.offset + range.length;
  if (end != source.Size()) end -= end % SharedBlockSize;
  return end > range.offset + head ? end - range.offset - head : 0;
}

// The kernel's copies between the page cache and the buffer run at half speed where the bytes they store
// lie 1 to 31 bytes after the bytes they load, counted within a page: each load then waits on a store that
// seems to touch its address. On this machine's host, 1 GiB of audio moved by a cut from 1324 to 44 bytes
// into a page took 0.66 s through a buffer that starts 16 bytes into a page, as an allocation of a
// megabyte does (28 bytes behind the result), and 0.34 s through one at 44, or at any place outside that
// distance of both files. So the buffer is used from the result's place within a page, where the writes
// store at the place they load, unless the reads would then store just after what they load; then from 32
// bytes before the source's place, which keeps both outside the slow distance.
constexpr std::uint64_t SlowCopyDistance = 32;
static_assert(BufferSize % PageSize == 0, "a window of whole pages keeps each step's places within a page");

struct CopyWindow {
  std::uint8_t* bytes;
  std::size_t size;  // whole pages, so that each step keeps the places within a page where they were
};

CopyWindow WindowFor(std::uint8_t* buffer, std::uint64_t sourceOffset, std::uint64_t resultOffset) {
  std::uint64_t place = resultOffset % PageSize;
  if ((place - sourceOffset) % PageSize - 1 < SlowCopyDistance - 1) {
    place = (sourceOffset - SlowCopyDistance) % PageSize;
  }
  std::uint64_t shift = (place - reinterpret_cast<std::uintptr_t>(buffer)) % PageSize;
  return {buffer + shift, BufferSize - PageSize};
}

std::uint64_t CopyThroughWindow(File& source, std::uint64_t offset, std::uint64_t length,
                                std::uint64_t written, File& workFile, std::uint8_t* buffer) {
  CopyWindow window = WindowFor(buffer, offset, written);
  return source.CopyThroughBuffer(workFile, offset, length, window.bytes, window.size);
}

// A run this long that goes through the buffer is copied on two threads where the machine has the cores,
// well past the millisecond that a second thread may take to start. Each thread reads a window from the
// source into its own buffer and writes it at its place in the working file: the writes take the working
// file's lock in turn, but each read, half of the copy's work, goes on beside the other thread's write.
constexpr std::uint64_t TwoThreadCopyBytes = std::uint64_t{32} << 20;
constexpr unsigned CopyThreads = 2;

void CopyThroughWindowsInParallel(File& source, std::uint64_t offset, std::uint64_t length,
                                  std::uint64_t written, File& workFile, std::uint8_t* buffer) {
  WorkBuffer second = AllocateWorkBuffer();
  const CopyWindow windows[CopyThreads] = {WindowFor(buffer, offset, written),
                                           WindowFor(second.get(), offset, written)};
  std::uint64_t step = windows[0].size;
  const File& result = workFile;
  VisitChunksInParallel((length + step - 1) / step, CopyThreads, [&](unsigned thread, std::uint64_t chunk) {
    std::uint64_t from = chunk * step;
    auto count = static_cast<std::size_t>(std::min(step, length - from));
    source.ExpectBytes(source.ReadAt(offset + from, windows[thread].bytes, count), count);
    result.WriteInPlace(written + from, windows[thread].bytes, count);
  });
  workFile.ContinueAt(written + length);
}

// A run whose place within a page moves goes through the buffer, on two threads where it is long.
void CopyMovedRange(File& source, const SourceRange& range, std::uint64_t written, File& workFile,
                    std::uint8_t* buffer) {
  if (range.length >= TwoThreadCopyBytes && ThreadsToRead(range.length) >= CopyThreads) {
    CopyThroughWindowsInParallel(source, range.offset, range.length, written, workFile, buffer);
    return;
  }
  source.ExpectBytes(CopyThroughWindow(source, range.offset, range.length, written, workFile, buffer),
                     range.length);
}

// Elsewhere each page that copy_file_range moves straddles two pages of the working file, and reads and
// writes through the buffer of a megabyte are the steadiest copy. Measured on 1 GiB on hosts of this
// machine's kind: 0.29 s against 0.23 s for a splice through a pipe on one, 0.33 s against 0.59 s on
// another, where cp took 0.25 s and 0.33 s.
void CopyRange(File& source, const ConversionPlan& plan, const SourceRange& range, std::uint64_t written,
               File& workFile, std::uint8_t* buffer, SharingOutcome& sharing) {
  if (!SamePlaceInAPage(range, written)) {
    CopyMovedRange(source, range, written, workFile, buffer);
    return;
  }
  std::uint64_t head = BytesBeforeKernelCopy(range, written, KernelCopyAlignment(plan, range));
  source.ExpectBytes(CopyThroughWindow(source, range.offset, head, written, workFile, buffer), head);
  source.ExpectBytes(source.CopyTo(workFile, range.offset + head, range.length - head, buffer, CopyChunkSize),
                     range.length - head);
  if (plan.reflink != Reflink::Always) return;
  std::uint64_t shareable = ShareableLength(source, range, head);
  sharing.shareable += shareable;
  sharing.copied += workFile.UnsharedBytes(written + head, shareable);
}

// A run of the source's chunks, copied through the buffer a buffer at a time, with each field's new bytes
// written over the source's before the buffer goes out. The fields come in file order, so one pass of the
// run takes them all, however many there are.
class EditedCopy : public FieldEdits {
 public:
  EditedCopy(File& source, File& workFile, std::uint8_t* buffer, const EditedRange& range)
      : source_(source),
        workFile_(workFile),
        buffer_(buffer),
        start_(range.offset),
        end_(range.offset + range.length) {
    Load();
  }

  void Replace(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) override {
    for (std::size_t i = 0; i < size; ++i) Place(offset + i, bytes[i]);
  }

  void Finish() {
    while (start_ < end_) Flush();
  }

 private:
  void Load() {
    length_ = static_cast<std::size_t>(std::min<std::uint64_t>(BufferSize, end_ - start_));
    source_.ExpectBytes(source_.ReadAt(start_, buffer_, length_), length_);
  }

  void Flush() {
    workFile_.Write(buffer_, length_);
    start_ += length_;
    if (start_ < end_) Load();
  }

  void Place(std::uint64_t offset, std::uint8_t byte) {
    if (offset < start_ || offset >= end_) return;
    while (offset >= start_ + length_) Flush();
    buffer_[offset - start_] = byte;
  }

  File& source_;
  File& workFile_;
  std::uint8_t* buffer_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::size_t length_ = 0;
};

void CopyEditedRange(File& source, const ConversionPlan& plan, const EditedRange& range, File& workFile,
                     std::uint8_t* buffer) {
  EditedCopy copy(source, workFile, buffer, range);
  ReadAhead ahead(source);
  plan.layout.container->EditFields(ahead, plan.layout, plan.cut, range.offset, range.offset + range.length,
                                    copy);
  copy.Finish();
}

// Writes each kind of piece; `written` is where the piece starts in the result.
struct PieceCopy {
  File& source;
  const ConversionPlan& plan;
  File& workFile;
  std::uint8_t* buffer;
  SharingOutcome& sharing;
  std::uint64_t written = 0;

  void operator()(const PlannedBytes& planned) { workFile.Write(planned.bytes.data(), planned.bytes.size()); }
  void operator()(const SourceRange& range) {
    CopyRange(source, plan, range, written, workFile, buffer, sharing);
  }
  void operator()(const EditedRange& range) { CopyEditedRange(source, plan, range, workFile, buffer); }
  // A FLAC result shares no blocks with its source: its frames carry new numbers and CRCs.
  void operator()(const FlacFrameRun& run) {
    std::uint64_t unshared = WriteFlacFrameRun(source, run, workFile, buffer);
    if (plan.reflink != Reflink::Always) return;
    sharing.shareable += unshared;
    sharing.copied += unshared;
  }
};

// The pieces of a result that are all the plan's own bytes or bytes that the source holds from its read,
// as one list to write; none where any piece must be read, edited or shared by the kernel.
std::optional<std::vector<struct iovec>> HeldPieces(const File& source, const ConversionPlan& plan) {
  if (plan.reflink != Reflink::Never) return std::nullopt;
  std::vector<struct iovec> pieces;
  for (const ResultPiece& piece : plan.pieces) {
    const std::uint8_t* bytes = nullptr;
    if (const auto* planned = std::get_if<PlannedBytes>(&piece)) {
      bytes = planned->bytes.data();
    } else if (const auto* range = std::get_if<SourceRange>(&piece)) {
      bytes = source.HeldBytes(range->offset, range->length);
    }
    if (bytes == nullptr) return std::nullopt;
    pieces.push_back({const_cast<std::uint8_t*>(bytes), static_cast<std::size_t>(LengthOf(piece))});
  }
  return pieces;
}

}  // namespace

SharingOutcome WriteResult(File& source, const ConversionPlan& plan, File& workFile, std::uint8_t* buffer) {
  SharingOutcome sharing;
  // Each write that grows a new file costs the file system a step of its journal, which outweighs copying
  // a small result once more through memory.
  if (std::optional<std::vector<struct iovec>> held = HeldPieces(source, plan)) {
    workFile.WriteGathered(*held);
    return sharing;
  }
  PieceCopy copy{source, plan, workFile, buffer, sharing};
  for (const ResultPiece& piece : plan.pieces) {
    std::visit(copy, piece);
    copy.written += LengthOf(piece);
  }
  return sharing;
}

}  // namespace tarvel
