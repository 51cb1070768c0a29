#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "AudioLayout.h"
#include "File.h"

namespace tarvel {

// The lines that name why a source is not a FLAC stream the any-file rules can take.
inline constexpr std::string_view UnsupportedContainer = "Unsupported container";
inline constexpr std::string_view DamagedFlacStream = "Damaged FLAC stream";

inline constexpr std::size_t FlacStreamInfoSize = 34;
inline constexpr std::size_t FlacBlockHeaderSize = 4;
inline constexpr std::size_t FlacMd5Offset = 18;       // within STREAMINFO's body
inline constexpr std::uint32_t FlacMinBlockSize = 16;  // the least block size of any frame but the last
inline constexpr std::uint32_t FlacMaxBlockSize = 65535;
// The longest frame header: sync and codes, a 7-byte sample number, 16-bit block size and rate, CRC-8.
inline constexpr std::size_t FlacMaxFrameHeaderSize = 16;
inline constexpr std::size_t FlacFrameFooterSize = 2;  // the CRC-16

enum class FlacBlockType : std::uint8_t {
  StreamInfo = 0,
  Padding = 1,
  Application = 2,
  SeekTable = 3,
  VorbisComment = 4,
  CueSheet = 5,
  Picture = 6,
  Invalid = 127,
};

// STREAMINFO's fields.
struct FlacStreamInfo {
  std::uint32_t minBlockSize = 0;
  std::uint32_t maxBlockSize = 0;
  std::uint32_t minFrameSize = 0;
  std::uint32_t maxFrameSize = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint64_t totalSamples = 0;
  std::array<std::uint8_t, 16> md5{};
};

FlacStreamInfo ParseStreamInfo(const std::uint8_t* body);
void StoreStreamInfo(const FlacStreamInfo& info, std::uint8_t* body);

// A metadata block of the source: where its body lies.
struct FlacBlockPlace {
  std::uint64_t offset = 0;  // of its body, after the 4-byte block header
  std::uint64_t length = 0;
};

// What the head of a FLAC stream holds: an ID3v2 tag in front or none, the metadata blocks (only those
// whose fields follow the cut are placed; the others are copied as they are), and the frames, which run
// to the end of the file or to an ID3v1 tag that ends it.
struct FlacHead {
  std::uint64_t streamStart = 0;  // of "fLaC", after an ID3v2 tag
  std::uint64_t framesOffset = 0;
  std::uint64_t framesEnd = 0;
  FlacStreamInfo info;
  std::array<std::uint8_t, FlacStreamInfoSize> streamInfoBytes{};
  FlacBlockPlace streamInfo;
  std::optional<FlacBlockPlace> seekTable;
  std::optional<FlacBlockPlace> cueSheet;
};

// Whether the first bytes of a file are those of a FLAC stream, native ("fLaC", or an ID3v2 tag), or in Ogg.
bool StartsAsFlac(const std::uint8_t* first, std::size_t size);
// Whether the file is an Ogg stream whose first packet is the head of FLAC: "OggS", and "\x7FFLAC" where the
// first page's segment table ends.
bool IsOggFlac(File& source);

// Reads the head of a native FLAC stream: the ID3v2 tag in front, "fLaC", the metadata blocks with
// STREAMINFO first, and the ID3v1 tag at the end. A stream that does not start as one, or whose blocks do
// not fit the file, is rejected.
std::variant<FlacHead, Rejection> ReadFlacHead(File& source);

// A frame header's fields, as the frame's own bytes hold them. A rate or sample size of 0 defers to
// STREAMINFO.
struct FlacFrameHeader {
  bool variableBlocks = false;  // the blocking-strategy bit: the header holds a sample number
  std::uint64_t number = 0;     // the frame number, or the first sample's number
  std::uint32_t blockSize = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::size_t numberLength = 0;  // the bytes of the coded number, from byte 4
  std::size_t length = 0;        // the whole header, its CRC-8 included
};

inline constexpr std::size_t FlacNumberOffset = 4;

// Parses the header at `bytes`, of which `available` can be read; false where they do not form one: a
// sync code, the reserved bits 0, no reserved or invalid code, a well-formed number, and its CRC-8.
bool ParseFlacFrameHeader(const std::uint8_t* bytes, std::size_t available, FlacFrameHeader& header);

// The number of bytes that `value` takes in the UTF-8-like coding of the frame or sample number.
std::size_t CodedNumberLength(std::uint64_t value);

// Writes the header `source` (described by `header`) again with another blocking strategy and number, and
// its CRC-8 computed again, into `out` (FlacMaxFrameHeaderSize bytes); returns its length.
std::size_t RewriteFlacFrameHeader(const std::uint8_t* source, const FlacFrameHeader& header,
                                   bool variableBlocks, std::uint64_t number, std::uint8_t* out);

// The stream parameters that every frame of a stream must agree with.
struct FlacStreamShape {
  bool variableBlocks = false;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t fixedBlockSize = 0;  // a fixed-block-size stream's block size, from its first frame
};

bool FitsShape(const FlacFrameHeader& header, const FlacStreamShape& shape);

// One frame of the stream: where it lies, its header, and the number of its first sample.
struct FlacFrame {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t firstSample = 0;
  std::uint64_t index = 0;  // its place among the frames, from 0
  FlacFrameHeader header;
  std::array<std::uint8_t, FlacMaxFrameHeaderSize> headerBytes{};
  std::uint16_t crc16 = 0;  // of the frame before its footer
};

// The frames of a stream, found one after another from a frame whose place is known, through a buffer.
// A frame ends where the next one starts: at the next sync code whose header parses, fits the stream and
// carries the next number, and before which the CRC-16 of the frame comes out right; the last ends at the
// end of the frames. Where no such place exists the stream is damaged: it lost sync, a CRC failed, or it
// holds something other than frames.
class FlacFrameWalk {
 public:
  FlacFrameWalk(File& source, const FlacHead& head, const FlacStreamShape& shape, std::uint8_t* buffer,
                std::size_t bufferSize);

  // Starts at the frame that lies at `offset`, the `index`-th of the stream, starting at `firstSample`,
  // reading the buffer afresh.
  void StartAt(std::uint64_t offset, std::uint64_t index, std::uint64_t firstSample);
  std::uint64_t Offset() const { return offset_; }

  // The next frame, or nothing at the end of the frames or where the stream is damaged (Damaged() says).
  std::optional<FlacFrame> Next();
  bool Damaged() const { return damaged_; }

  // The bytes of a frame just found, through the buffer, or nothing for a frame longer than the buffer.
  const std::uint8_t* FrameBytes(const FlacFrame& frame);

  // The frame that ends at `end`, the start of `next` (or the end of the frames when `next` is nothing),
  // found by searching back from there; nothing where none does.
  std::optional<FlacFrame> FrameBefore(std::uint64_t end, const std::optional<FlacFrame>& next);

 private:
  const std::uint8_t* Bytes(std::uint64_t offset, std::size_t count);
  bool ParseAt(std::uint64_t offset, FlacFrame& frame);
  bool FollowsAsNext(const FlacFrameHeader& header, std::uint64_t index, std::uint64_t firstSample) const;
  bool Misfits(const FlacFrameHeader& header) const;
  bool DecodesWhole(std::uint64_t from, std::uint64_t to);
  std::optional<std::uint16_t> CrcOf(std::uint64_t from, std::uint64_t to);

  File& source_;
  const FlacHead& head_;
  FlacStreamShape shape_;
  std::uint8_t* buffer_;
  std::size_t bufferSize_;
  std::uint64_t bufferStart_ = 0;
  std::size_t bufferLength_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t index_ = 0;
  std::uint64_t firstSample_ = 0;
  bool shortSeen_ = false;
  bool damaged_ = false;
};

// The shape of a stream from STREAMINFO and its first frame, or nothing where the first frame does not
// parse or disagree with STREAMINFO.
std::optional<FlacStreamShape> ShapeOf(const FlacHead& head, const FlacFrameHeader& first);

// A stream's head, shape and its first and last frames, which the decoded samples are found from: the
// last found by searching back from the end of the frames. A stream of no frames has neither.
struct FlacStreamEnds {
  FlacHead head;
  FlacStreamShape shape;
  std::optional<FlacFrame> first;
  std::optional<FlacFrame> last;

  std::uint64_t TotalSamples() const { return last ? last->firstSample + last->header.blockSize : 0; }
};

std::variant<FlacStreamEnds, Rejection> FindFlacStreamEnds(File& source);

// The layout that the scans and the summary see: the decoded samples as 32-bit frames from offset 0.
AudioLayout FlacDecodedLayout(const FlacStreamEnds& ends, std::uint64_t fileSize);

}  // namespace tarvel
