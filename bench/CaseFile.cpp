/*
 * Writes a case's file block by block from repeated silent and loud patterns (header, leading
 * silence with clicks, loud part, trailing silence with clicks), reads files through, flushes
 * them, and checks a trimmed result against its source. The check compares the result's size, its
 * header, and its frames with the kept span of the source. Descriptor owns each file descriptor
 * for the length of one call and closes it when the call returns or throws.
 */
#include "CaseFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "ContainerFormat.h"

namespace tarvel::bench {

namespace {

// The size of each pattern and of each read buffer.
constexpr std::size_t BlockBytes = MiB;

// Opens on construction and throws with the system's reason on failure; it cannot be copied, so
// each descriptor is closed once.
class Descriptor {
 public:
  Descriptor(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// As many whole frames as fit in a block, so that the pattern repeats without breaking a frame.
std::size_t PatternFrames(Container container) { return BlockBytes / FrameSizeOf(container); }

// write may take fewer bytes than asked, so it loops; a return of zero or less raises.
void WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, data, count);
    if (put <= 0) throw std::runtime_error(std::string("cannot write a test file: ") + std::strerror(errno));
    data += put;
    count -= static_cast<std::size_t>(put);
  }
}

// Writes whole copies of the pattern, then a prefix of it: a count of 2.5 MiB against a 1 MiB
// pattern writes 1, 1, then 0.5 MiB.
void WriteRepeated(int fd, const Bytes& pattern, std::uint64_t count) {
  for (std::uint64_t done = 0; done < count;) {
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, pattern.size()));
    WriteAll(fd, pattern.data(), step);
    done += step;
  }
}

// Returns less than `count` only at the end of the file.
std::size_t ReadUpTo(int fd, std::uint8_t* buffer, std::size_t count) {
  std::size_t total = 0;
  while (total < count) {
    ssize_t got = ::read(fd, buffer + total, count - total);
    if (got < 0) throw std::runtime_error(std::string("cannot read a result: ") + std::strerror(errno));
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// Compares `count` bytes of two files from their current positions.
bool SameBytes(int a, int b, std::uint64_t count) {
  Bytes bufferA(BlockBytes);
  Bytes bufferB(BlockBytes);
  for (std::uint64_t done = 0; done < count;) {
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, BlockBytes));
    // A short read on either side counts as a difference, so a result that ends early fails.
    if (ReadUpTo(a, bufferA.data(), step) != step || ReadUpTo(b, bufferB.data(), step) != step ||
        std::memcmp(bufferA.data(), bufferB.data(), step) != 0) {
      return false;
    }
    done += step;
  }
  return true;
}

// Silence of `count` bytes with `clicks` clicks of `clickBytes` of loud frames spread evenly over it.
void WriteSilenceWithClicks(int fd, const Bytes& silence, const Bytes& loud, std::uint64_t count,
                            std::uint64_t clicks, std::uint64_t clickBytes, std::uint64_t frameSize) {
  std::uint64_t written = 0;
  for (std::uint64_t click = 1; click <= clicks; ++click) {
    // Each click starts at an even share of the silence, rounded down to a whole frame: with a
    // count of 600, 2 clicks and 6-byte frames, the starts are 198 and 396.
    std::uint64_t at = count * click / (clicks + 1) / frameSize * frameSize;
    WriteRepeated(fd, silence, at - written);
    WriteRepeated(fd, loud, clickBytes);
    // The next stretch of silence starts after this click's loud bytes.
    written = at + clickBytes;
  }
  WriteRepeated(fd, silence, count - written);
}

}  // namespace

void WriteCaseFile(const std::string& path, const BenchCase& benchCase, const CaseLayout& layout) {
  Descriptor file(path, O_WRONLY | O_CREAT | O_TRUNC);
  Container container = layout.container;
  Bytes silence = SilentFrames(container, benchCase.silenceLevel, PatternFrames(container));
  // The header's size fields count every byte after the header.
  Bytes header = HeaderOf(container, layout.fileSize - HeaderSizeOf(container));
  WriteAll(file.get(), header.data(), header.size());
  Bytes loud = LoudFrames(container, PatternFrames(container));
  std::uint64_t frame = FrameSizeOf(container);
  WriteSilenceWithClicks(file.get(), silence, loud, layout.leadBytes, layout.leadClicks, layout.clickBytes,
                         frame);
  WriteRepeated(file.get(), loud, layout.loudBytes);
  WriteSilenceWithClicks(file.get(), silence, loud, layout.tailBytes, layout.tailClicks, layout.clickBytes,
                         frame);
}

void ReadThrough(const std::string& path) {
  Descriptor file(path, O_RDONLY);
  Bytes buffer(BlockBytes);
  std::size_t got = 0;
  do {
    // Stops at the first short block, which ReadUpTo gives only at the end of the file.
    got = ReadUpTo(file.get(), buffer.data(), buffer.size());
  } while (got == buffer.size());
}

void SyncFile(const std::string& path) {
  Descriptor file(path, O_RDONLY);
  if (::fsync(file.get()) != 0)
    throw std::runtime_error("cannot flush " + path + ": " + std::strerror(errno));
}

std::string CheckTrimmed(const std::string& source, const std::string& output, const CaseLayout& layout) {
  Descriptor original(source, O_RDONLY);
  Descriptor result(output, O_RDONLY);
  std::uint64_t headerSize = HeaderSizeOf(layout.container);
  // Seeking to the end gives the size; the positions are set again before the frames are compared.
  off_t size = ::lseek(result.get(), 0, SEEK_END);
  if (size != static_cast<off_t>(headerSize + layout.KeptBytes())) {
    return "the result holds " + std::to_string(size) + " bytes";
  }
  Bytes header(headerSize);
  // pread reads at offset 0 without moving the file position, and the header must match one built
  // for the kept bytes alone.
  if (::pread(result.get(), header.data(), headerSize, 0) != static_cast<ssize_t>(headerSize) ||
      header != HeaderOf(layout.container, layout.KeptBytes())) {
    return "the result's header is wrong";
  }
  // The kept lead margin is the end of the leading silence: with a 44-byte header, 1000 bytes of
  // lead and 100 kept, the kept frames start at 944.
  off_t keptFrom = static_cast<off_t>(headerSize + layout.leadBytes - layout.keptLeadBytes);
  if (::lseek(original.get(), keptFrom, SEEK_SET) < 0 ||
      ::lseek(result.get(), static_cast<off_t>(headerSize), SEEK_SET) < 0 ||
      !SameBytes(original.get(), result.get(), layout.KeptBytes())) {
    return "the result's frames differ from the source's loud part and the margins around it";
  }
  return "";
}

}  // namespace tarvel::bench
