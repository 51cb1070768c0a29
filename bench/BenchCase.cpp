#include "BenchCase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "WavLayout.h"

namespace tarvel::bench {

namespace {

constexpr std::size_t PatternBytes = MiB;
constexpr std::int32_t ThresholdLevel = 100;

// A file too small for a case's silences gives them these shares of its size instead.
constexpr std::uint64_t LeadShare = 4;
constexpr std::uint64_t TailShare = 16;

using Bytes = std::vector<std::uint8_t>;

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

void StoreFrame(std::uint8_t* bytes, std::int16_t left, std::int16_t right) {
  auto l = static_cast<std::uint16_t>(left);
  auto r = static_cast<std::uint16_t>(right);
  std::uint8_t frame[FrameSize] = {static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(l >> 8),
                                   static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(r >> 8)};
  std::memcpy(bytes, frame, FrameSize);
}

// Frames that never lie within 1000 of silence, different from one frame to the next.
Bytes LoudPattern() {
  Bytes bytes(PatternBytes);
  for (std::size_t i = 0; i < PatternBytes / FrameSize; ++i) {
    auto level = static_cast<std::int16_t>(1000 + (i * 7919) % 30000);
    StoreFrame(bytes.data() + i * FrameSize, level, static_cast<std::int16_t>(-level));
  }
  return bytes;
}

Bytes SilentPattern(std::int16_t level) {
  Bytes bytes(PatternBytes);
  for (std::size_t i = 0; i < PatternBytes / FrameSize; ++i) {
    std::int16_t sign = i % 2 == 0 ? 1 : -1;
    StoreFrame(bytes.data() + i * FrameSize, static_cast<std::int16_t>(sign * level),
               static_cast<std::int16_t>(-sign * level));
  }
  return bytes;
}

Bytes Header(std::uint64_t dataLength) {
  Bytes header(HeaderSize);
  const char* tags = "RIFF....WAVEfmt ";
  std::memcpy(header.data(), tags, 16);
  StoreUint32(header.data() + RiffSizeOffset, static_cast<std::uint32_t>(dataLength + HeaderSize - 8));
  StoreUint32(header.data() + 16, 16);                                  // format chunk size
  StoreUint32(header.data() + 20, 1 | 2 << 16);                         // PCM, two channels
  StoreUint32(header.data() + 24, 44100);                               // sample rate
  StoreUint32(header.data() + 28, 44100 * FrameSize);                   // byte rate
  StoreUint32(header.data() + 32, FrameSize | (8 * SampleSize) << 16);  // block align, bits per sample
  std::memcpy(header.data() + 36, "data", 4);
  StoreUint32(header.data() + DataSizeOffset, static_cast<std::uint32_t>(dataLength));
  return header;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    ssize_t put = ::write(fd, data, count);
    if (put <= 0) throw std::runtime_error(std::string("cannot write a test file: ") + std::strerror(errno));
    data += put;
    count -= static_cast<std::size_t>(put);
  }
}

void WriteRepeated(int fd, const Bytes& pattern, std::uint64_t count) {
  for (std::uint64_t done = 0; done < count;) {
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, pattern.size()));
    WriteAll(fd, pattern.data(), step);
    done += step;
  }
}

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

std::uint64_t WholeFrames(std::uint64_t bytes) { return bytes / FrameSize * FrameSize; }

// Compares `count` bytes of two files from their current positions.
bool SameBytes(int a, int b, std::uint64_t count) {
  Bytes bufferA(PatternBytes);
  Bytes bufferB(PatternBytes);
  for (std::uint64_t done = 0; done < count;) {
    std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, PatternBytes));
    if (ReadUpTo(a, bufferA.data(), step) != step || ReadUpTo(b, bufferB.data(), step) != step ||
        std::memcmp(bufferA.data(), bufferB.data(), step) != 0) {
      return false;
    }
    done += step;
  }
  return true;
}

}  // namespace

const std::vector<BenchCase>& BenchCases() {
  static const std::vector<BenchCase> cases{
      {"1 loud throughout", 0, 0, 0, 0, false},
      {"2 silent ends", 0, 0, 16 * MiB, 256 * KiB, false},
      {"3 all silent", 0, 0, 0, 0, true},
      {"4 ends at +-T, T=100", ThresholdLevel, ThresholdLevel, 16 * MiB, 256 * KiB, false},
  };
  return cases;
}

CaseLayout LayoutOf(const BenchCase& benchCase, std::uint64_t fileSize) {
  std::uint64_t data = WholeFrames(fileSize - HeaderSize);
  if (benchCase.allSilent) return {HeaderSize + data, data, 0, 0};
  std::uint64_t lead = WholeFrames(std::min(benchCase.leadBytes, fileSize / LeadShare));
  std::uint64_t tail = WholeFrames(std::min(benchCase.tailBytes, fileSize / TailShare));
  return {HeaderSize + data, lead, data - lead - tail, tail};
}

void WriteCaseFile(const std::string& path, const BenchCase& benchCase, const CaseLayout& layout) {
  Descriptor file(path, O_WRONLY | O_CREAT | O_TRUNC);
  Bytes silence = SilentPattern(benchCase.silenceLevel);
  Bytes header = Header(layout.fileSize - HeaderSize);
  WriteAll(file.get(), header.data(), header.size());
  WriteRepeated(file.get(), silence, layout.leadBytes);
  WriteRepeated(file.get(), LoudPattern(), layout.loudBytes);
  WriteRepeated(file.get(), silence, layout.tailBytes);
}

std::string ExpectedLog(const std::string& bareName, const CaseLayout& layout,
                        const std::string& outputName) {
  return "'" + bareName + "': Stereo samples removed: " + std::to_string(layout.leadBytes / FrameSize) +
         " (leading), " + std::to_string(layout.tailBytes / FrameSize) + " (trailing)\n'" + bareName +
         "': New file is '" + outputName + "'\n";
}

void ReadThrough(const std::string& path) {
  Descriptor file(path, O_RDONLY);
  Bytes buffer(PatternBytes);
  std::size_t got = 0;
  do {
    got = ReadUpTo(file.get(), buffer.data(), buffer.size());
  } while (got == buffer.size());
}

std::string CheckTrimmed(const std::string& source, const std::string& output, const CaseLayout& layout) {
  Descriptor original(source, O_RDONLY);
  Descriptor result(output, O_RDONLY);
  off_t size = ::lseek(result.get(), 0, SEEK_END);
  if (size != static_cast<off_t>(HeaderSize + layout.loudBytes)) {
    return "the result holds " + std::to_string(size) + " bytes";
  }
  Bytes header(HeaderSize);
  if (::pread(result.get(), header.data(), HeaderSize, 0) != static_cast<ssize_t>(HeaderSize) ||
      header != Header(layout.loudBytes)) {
    return "the result's header is wrong";
  }
  if (::lseek(original.get(), static_cast<off_t>(HeaderSize + layout.leadBytes), SEEK_SET) < 0 ||
      ::lseek(result.get(), static_cast<off_t>(HeaderSize), SEEK_SET) < 0 ||
      !SameBytes(original.get(), result.get(), layout.loudBytes)) {
    return "the result's frames differ from the source's loud part";
  }
  return "";
}

}  // namespace tarvel::bench
