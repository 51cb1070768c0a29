/*
 * Builds WAV files as byte vectors for tests: a canonical 44-byte little-endian PCM header whose
 * size fields come from the data length, followed by 16-bit stereo frames. Tests can read back or
 * slice a header built here to check or corrupt single fields. Bytes pass to and from disk whole,
 * and a failed write or read throws runtime_error.
 */
#include "WavFixture.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "WavLayout.h"

namespace tarvel::testing {

namespace {

// Writes the low `width` bytes of value, least significant first; for example, 44100 with width 4
// gives 0x44 0xAC 0x00 0x00.
void AppendUint(Bytes& bytes, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Copies exactly four characters and leaves out the terminator.
void AppendTag(Bytes& bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

Bytes CanonicalHeader(std::uint32_t dataLength) {
  Bytes header;
  AppendTag(header, "RIFF");
  // The RIFF size counts what follows its field: "WAVE", the 24-byte fmt chunk and the 8-byte data
  // chunk header (36 bytes), plus the data.
  AppendUint(header, dataLength + 36, 4);
  AppendTag(header, "WAVE");
  AppendTag(header, "fmt ");
  AppendUint(header, 16, 4);
  AppendUint(header, 1, 2);          // PCM
  AppendUint(header, 2, 2);          // channels
  AppendUint(header, 44100, 4);      // sample rate
  // This is 176400: 44100 frames a second, four bytes a frame.
  AppendUint(header, 44100 * 4, 4);  // byte rate
  AppendUint(header, 4, 2);          // block align
  AppendUint(header, 16, 2);         // bits per sample
  AppendTag(header, "data");
  AppendUint(header, dataLength, 4);
  return header;
}

void AppendFrames(Bytes& bytes, Frame frame, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // The cast keeps the two's-complement bits, so -1 is written as 0xFF 0xFF.
    AppendUint(bytes, static_cast<std::uint16_t>(frame.left), 2);
    AppendUint(bytes, static_cast<std::uint16_t>(frame.right), 2);
  }
}

void AppendFrames(Bytes& bytes, const std::vector<Frame>& frames) {
  for (Frame frame : frames) AppendFrames(bytes, frame, 1);
}

Bytes MakeWav(const std::vector<Frame>& frames) {
  Bytes bytes = CanonicalHeader(static_cast<std::uint32_t>(frames.size() * FrameSize));
  AppendFrames(bytes, frames);
  return bytes;
}

Bytes MakeTrimmableWav(std::size_t silentLead, std::size_t loud, std::size_t silentTail) {
  Bytes bytes = CanonicalHeader(static_cast<std::uint32_t>((silentLead + loud + silentTail) * FrameSize));
  // Reserving the full size up front keeps long fixtures from reallocating as frames are appended.
  bytes.reserve(bytes.size() + (silentLead + loud + silentTail) * FrameSize);
  AppendFrames(bytes, Frame{0, 0}, silentLead);
  for (std::size_t i = 0; i < loud; ++i) {
    // Levels stay within 1000 to 30999, so both the level and its negation fit int16. For example,
    // i = 4 gives 1000 + 31676 % 30000 = 2676.
    auto level = static_cast<std::int16_t>(1000 + (i * 7919) % 30000);
    AppendFrames(bytes, Frame{level, static_cast<std::int16_t>(-level)}, 1);
  }
  AppendFrames(bytes, Frame{0, 0}, silentTail);
  return bytes;
}

std::uint32_t FieldAt(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  // Builds the value from the highest byte down. For example, the bytes 0x2C 0x01 0x00 0x00 give
  // 300. at() throws if the field runs past the end.
  for (int i = 3; i >= 0; --i) value = value << 8 | bytes.at(offset + static_cast<std::size_t>(i));
  return value;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
               bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream failed, so flush reports either one.
  if (!out.flush()) throw std::runtime_error("cannot write test file " + path);
}

// Read in one piece: the crash and large-file tests compare sources of many megabytes.
Bytes ReadFile(const std::string& path) {
  // Opening at the end lets tellg give the size of the file.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read test file " + path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read test file " + path);
  }
  return bytes;
}

bool FileExists(const std::string& path) {
  struct stat status {};
  // lstat does not follow a symbolic link, so a dangling link still counts as existing.
  return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace tarvel::testing
