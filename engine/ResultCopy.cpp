#include "ResultCopy.h"

#include <algorithm>

#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// Where a copy in the kernel runs fastest: a performance hint only, since any values give the same bytes.
constexpr std::uint64_t PageSize = 4096;
constexpr std::uint64_t KernelCopyAlignment = 65536;

// On ext4 copy_file_range moves 64 KiB at a time, cut at the source's page boundaries, and the page cache
// takes each step fastest when it lands on a 64 KiB boundary of the working file. That is possible only
// where the run lies at the same place within a page in both files; then the bytes up to the working
// file's next 64 KiB boundary go through the buffer, and the kernel takes over from there.
std::uint64_t BytesBeforeKernelCopy(const SourceRange& range, std::uint64_t written) {
  if ((range.offset - written) % PageSize != 0) return 0;
  return std::min(range.length, (KernelCopyAlignment - written % KernelCopyAlignment) % KernelCopyAlignment);
}

void ExpectCopied(const File& source, std::uint64_t copied, std::uint64_t expected) {
  if (copied != expected) throw TarvelError("Cannot read file " + source.Path() + " (the file ended early)");
}

void CopyRange(File& source, const SourceRange& range, std::uint64_t written, File& workFile,
               std::uint8_t* buffer) {
  std::size_t head = static_cast<std::size_t>(BytesBeforeKernelCopy(range, written));
  ExpectCopied(source, source.ReadAt(range.offset, buffer, head), head);
  workFile.Write(buffer, head);
  ExpectCopied(source,
               source.CopyTo(workFile, range.offset + head, range.length - head, buffer, CopyChunkSize),
               range.length - head);
}

}  // namespace

void WriteResult(File& source, const ConversionPlan& plan, File& workFile, std::uint8_t* buffer) {
  std::uint64_t written = 0;
  for (const ResultPiece& piece : plan.pieces) {
    if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&piece)) {
      workFile.Write(bytes->data(), bytes->size());
      written += bytes->size();
    } else {
      const SourceRange& range = std::get<SourceRange>(piece);
      CopyRange(source, range, written, workFile, buffer);
      written += range.length;
    }
  }
}

}  // namespace tarvel
