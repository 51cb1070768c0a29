#include <array>
#include <cstring>
#include <optional>
#include <string_view>

#include "File.h"
#include "FileNames.h"
#include "PassFiles.h"
#include "SilenceTest.h"
#include "SilenceTrimmer.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

using namespace std::string_view_literals;

// A header field as the source must hold it; a field without an expected value is copied unchecked.
// 16-bit values are compared as their two little-endian bytes.
struct HeaderField {
  std::size_t size;
  std::string_view expected;
  std::string_view mismatch;
};

constexpr std::array<HeaderField, 12> HeaderFields{{
    {4, "RIFF"sv, "No \"RIFF\" identifier"sv},
    {4, {}, {}},  // RIFF size
    {4, "WAVE"sv, "No \"WAVE\" identifier"sv},
    {4, "fmt "sv, "No \"fmt \" identifier"sv},
    {4, {}, {}},  // format chunk size
    {2, "\x01\x00"sv, "No PCM format"sv},
    {2, "\x02\x00"sv, "Not stereo format"sv},
    {8, {}, {}},  // sample rate and byte rate
    {2, "\x04\x00"sv, "Number of bytes/sample incorrect"sv},
    {2, "\x10\x00"sv, "Number of bits/sample incorrect"sv},
    {4, "data"sv, "No \"data\" identifier"sv},
    {4, {}, {}},  // data size
}};

// Copies the header field by field, as far as it matches. Returns the message of the first field that
// does not match (a checked field that the file ends inside does not), or nothing when all of it does.
// A copied field is written at full width even where the file ended inside it.
std::optional<std::string_view> CopyHeader(File& source, File& workFile) {
  std::array<std::uint8_t, HeaderSize> header{};
  std::size_t available = source.Read(header.data(), header.size());
  std::size_t accepted = 0;
  for (const HeaderField& field : HeaderFields) {
    bool checked = !field.expected.empty();
    if (checked && (available < accepted + field.size ||
                    std::memcmp(header.data() + accepted, field.expected.data(), field.size) != 0)) {
      workFile.Write(header.data(), accepted);
      return field.mismatch;
    }
    accepted += field.size;
  }
  workFile.Write(header.data(), header.size());
  return std::nullopt;
}

// Where a copy in the kernel runs fastest: a performance hint only, since any values give the same bytes.
constexpr std::uint64_t PageSize = 4096;
constexpr std::uint64_t KernelCopyAlignment = 65536;

// Where the kernel takes over the copy from the buffer: a source offset from `loudOffset` to `end` (the
// source bytes the buffer holds). On ext4 copy_file_range moves 64 KiB at a time, cut at the source's page
// boundaries, and the page cache takes each step fastest when it lands on a 64 KiB boundary of the working
// file. That is possible only when the dropped bytes are whole pages; the bytes written are the same
// wherever the kernel takes over.
std::uint64_t KernelCopyStart(std::uint64_t loudOffset, std::uint64_t end, std::uint64_t droppedBytes) {
  if (droppedBytes % PageSize != 0) return end;
  std::uint64_t aligned = (end - droppedBytes) / KernelCopyAlignment * KernelCopyAlignment + droppedBytes;
  return aligned >= loudOffset ? aligned : end;
}

// Drops the silent frames at the start of the data and copies everything from the first loud frame on.
// Returns the number of frames dropped; a final part-frame is dropped uncounted when no loud frame comes.
std::uint64_t CopyFromFirstLoudFrame(File& source, File& workFile, std::uint8_t* buffer,
                                     std::int32_t SilenceThreshold) {
  static_assert(BufferSize % FrameSize == 0, "every block must start on a frame");
  std::uint64_t silentFrames = 0;
  for (std::uint64_t blockOffset = HeaderSize;; blockOffset += BufferSize) {
    std::size_t got = source.Read(buffer, BufferSize);
    std::size_t frames = got / FrameSize;
    std::size_t silent = CountLeadingSilentFrames(buffer, frames, SilenceThreshold);
    silentFrames += silent;
    if (silent < frames) {
      std::uint64_t loudOffset = blockOffset + silent * FrameSize;
      std::uint64_t handover = KernelCopyStart(loudOffset, blockOffset + got, silentFrames * FrameSize);
      workFile.Write(buffer + silent * FrameSize, static_cast<std::size_t>(handover - loudOffset));
      source.Seek(handover);
      source.CopyTo(workFile, UINT64_MAX, buffer, CopyChunkSize);
      return silentFrames;
    }
    if (got < BufferSize) return silentFrames;
  }
}

}  // namespace

bool SilenceTrimmer::RemoveLeadingSilenceFile(const std::string& source, const std::string& workFile) {
  WorkBuffer buffer = AllocateWorkBuffer();
  PassFiles files(source, workFile);
  File& input = files.input;
  File& output = files.output;

  std::optional<std::string_view> mismatch = CopyHeader(input, output);
  if (!mismatch && input.Size() > MaxFileSize) mismatch = "File too large";
  if (mismatch) {
    // Named first, as a temporary string after a literal makes GCC 12 warn falsely (-Wrestrict).
    std::string bareName = BareName(source);
    log_.AddToLog("'" + bareName + "': " + std::string(*mismatch) + " (Error removing leading silence)");
    output.Close();
    return false;
  }

  LeadingSamplesRemoved =
      static_cast<std::int32_t>(CopyFromFirstLoudFrame(input, output, buffer.get(), SilenceThreshold));
  input.DropCachedPages();
  output.Close();
  return true;
}

}  // namespace tarvel
