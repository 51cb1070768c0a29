/*
 * Parses a FLAC file's head and walks its frames. ReadFlacHead skips ID3v2 tags and reads the
 * metadata block headers in order. It keeps STREAMINFO and the first seek table and cue sheet, and
 * ends the frames before a trailing ID3v1 tag. ParseFlacFrameHeader and RewriteFlacFrameHeader
 * read and rewrite a frame header with its coded number and CRC-8. FlacFrameWalk works through one
 * caller-owned buffer: Next ends each frame at the first following header whose number follows and
 * at which the running CRC-16 is 0, and FrameBefore searches back for a frame that ends at a given
 * offset. FindFlacStreamEnds uses both to find the first and last frames.
 */
#include "FlacStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "BigEndian.h"
#include "FlacCodec.h"
#include "FlacContainer.h"
#include "FlacCrc.h"
#include "RejectionReasons.h"

namespace tarvel {

namespace {

// The ten-byte ID3v2 header: its flags are byte 5 and its syncsafe size is bytes 6 to 9.
constexpr std::size_t Id3HeaderSize = 10;
constexpr std::uint8_t Id3FooterFlag = 0x10;
// An ID3v1 tag is the file's last 128 bytes and starts with TAG.
constexpr std::size_t Id3v1Size = 128;
// The top bit of a metadata block header's first byte marks the last block; the other seven bits
// give its type.
constexpr std::uint8_t LastBlockFlag = 0x80;
constexpr std::uint32_t MinBitsPerSample = 4;
// The search back for the frame before a known one reads this much at a time.
constexpr std::size_t BackwardChunk = 65536;

bool HasTag(const std::uint8_t* bytes, const char* tag) { return std::memcmp(bytes, tag, 4) == 0; }

// An ID3v2 tag's size, from its syncsafe field (seven bits a byte), its header included.
std::uint64_t Id3v2Size(const std::uint8_t* header) {
  std::uint64_t size = 0;
  // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, or 267 with the header.
  for (int i = 6; i < 10; ++i) size = (size << 7) | (header[i] & 0x7F);
  return size + Id3HeaderSize;
}

// A tag with a footer: FLAC decoders skip the header and the size it gives, and then lose sync on the
// footer, so that neither such a source nor a result that keeps its tag can be decoded.
bool HasId3v2Footer(const std::uint8_t* header) { return (header[5] & Id3FooterFlag) != 0; }

bool IsId3v2(const std::uint8_t* bytes, std::size_t size) {
  return size >= Id3HeaderSize && std::memcmp(bytes, "ID3", 3) == 0;
}

std::uint32_t Bits(std::uint64_t value, int shift, int width) {
  // Bits(v, 41, 3) takes bits 41 to 43 of v.
  return static_cast<std::uint32_t>((value >> shift) & ((std::uint64_t{1} << width) - 1));
}

std::uint64_t LoadBig24(const std::uint8_t* bytes) {
  return std::uint64_t{bytes[0]} << 16 | std::uint64_t{bytes[1]} << 8 | bytes[2];
}

void StoreBig(std::uint8_t* bytes, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

// Rate code 0 and size code 0 mean the value comes from STREAMINFO, which is why FitsShape accepts
// a 0.
constexpr std::uint32_t SampleRates[12] = {0,     88200, 176400, 192000, 8000,  16000,
                                           22050, 24000, 32000,  44100,  48000, 96000};
constexpr std::uint32_t SampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 32};
constexpr std::uint8_t ReservedSampleSize = 3;
constexpr std::uint8_t InvalidRate = 15;
// Channel codes 11 to 15 are reserved; codes 8 to 10 are two-channel layouts, as the parse below
// sets them.
constexpr std::uint8_t FirstReservedChannels = 11;

std::uint32_t BlockSizeOfCode(std::uint8_t code) {
  // Code 1 is 192. Codes 2 to 5 double from 576, so 5 is 4608. Codes 8 to 15 double from 256, so
  // 12 is 4096. Codes 6 and 7 read the size after the number, and 0 is reserved, so those give 0
  // here.
  if (code == 1) return 192;
  if (code >= 2 && code <= 5) return 576u << (code - 2);
  if (code >= 8) return 256u << (code - 8);
  return 0;
}

// Reads the coded number at `bytes`: its length from the first byte's leading ones, six bits from each
// byte after it, each of the form 10xxxxxx.
std::size_t ReadCodedNumber(const std::uint8_t* bytes, std::size_t available, std::uint64_t& value) {
  if (available == 0) return 0;
  std::uint8_t first = bytes[0];
  std::size_t length = 1;
  // A byte below 0x80 is a whole one-byte number.
  if (first < 0x80) {
    value = first;
    return 1;
  }
  // A continuation byte of the form 10xxxxxx, or 0xFF, cannot lead a number.
  if (first < 0xC0 || first == 0xFF) return 0;
  while (length < 7 && (first & (0x80 >> length))) ++length;
  if (length > available) return 0;
  // C3 A9 gives length 2 and first value bits 0x03, then (3 << 6) | 0x29 = 233.
  value = first & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  return length;
}

void WriteCodedNumber(std::uint64_t value, std::size_t length, std::uint8_t* out) {
  if (length == 1) {
    out[0] = static_cast<std::uint8_t>(value);
    return;
  }
  // Six bits go into each byte from the end, which leaves `value` holding the bits for the first
  // byte.
  for (std::size_t i = length - 1; i > 0; --i, value >>= 6)
    out[i] = static_cast<std::uint8_t>(0x80 | (value & 0x3F));
  // `length` ones followed by a zero: length 2 gives 0xC0, length 7 gives 0xFE.
  std::uint8_t lead = static_cast<std::uint8_t>(0xFF00 >> length);
  out[0] = static_cast<std::uint8_t>(lead | value);
}

}  // namespace

// The STREAMINFO body: block sizes in 16 bits and frame sizes in 24, then one 64-bit field of
// 20-bit rate, 3-bit channels minus one, 5-bit bits per sample minus one and 36-bit total samples.
FlacStreamInfo ParseStreamInfo(const std::uint8_t* body) {
  FlacStreamInfo info;
  info.minBlockSize = LoadBigUint16(body);
  info.maxBlockSize = LoadBigUint16(body + 2);
  info.minFrameSize = static_cast<std::uint32_t>(LoadBig24(body + 4));
  info.maxFrameSize = static_cast<std::uint32_t>(LoadBig24(body + 7));
  std::uint64_t packed = LoadBigUint64(body + 10);
  info.sampleRate = Bits(packed, 44, 20);
  info.channels = Bits(packed, 41, 3) + 1;
  info.bitsPerSample = Bits(packed, 36, 5) + 1;
  info.totalSamples = packed & ((std::uint64_t{1} << 36) - 1);
  std::copy_n(body + FlacMd5Offset, info.md5.size(), info.md5.begin());
  return info;
}

void StoreStreamInfo(const FlacStreamInfo& info, std::uint8_t* body) {
  StoreBig(body, info.minBlockSize, 2);
  StoreBig(body + 2, info.maxBlockSize, 2);
  StoreBig(body + 4, info.minFrameSize, 3);
  StoreBig(body + 7, info.maxFrameSize, 3);
  // Packed as ParseStreamInfo reads it; a total above 36 bits keeps only its low 36.
  std::uint64_t packed = std::uint64_t{info.sampleRate} << 44 | std::uint64_t{info.channels - 1} << 41 |
                         std::uint64_t{info.bitsPerSample - 1} << 36 |
                         (info.totalSamples & ((std::uint64_t{1} << 36) - 1));
  StoreBig(body + 10, packed, 8);
  std::copy(info.md5.begin(), info.md5.end(), body + FlacMd5Offset);
}

bool StartsAsFlac(const std::uint8_t* first, std::size_t size) {
  // A leading ID3 tag also counts, since ReadFlacHead looks past such tags for fLaC.
  return (size >= 4 && HasTag(first, "fLaC")) || (size >= 3 && std::memcmp(first, "ID3", 3) == 0);
}

bool IsOggFlac(File& source) {
  constexpr std::size_t PageHeaderSize = 27;
  std::uint8_t page[PageHeaderSize];
  if (source.ReadAt(0, page, sizeof page) != sizeof page || !HasTag(page, "OggS")) return false;
  std::uint8_t packet[5];
  // The first packet follows the 27-byte page header and its segment table, whose length is the
  // header's last byte.
  std::uint64_t first = PageHeaderSize + page[PageHeaderSize - 1];
  return source.ReadAt(first, packet, sizeof packet) == sizeof packet && std::memcmp(packet,
                                                                                     "\x7F"
                                                                                     "FLAC",
                                                                                     5) == 0;
}

std::variant<FlacHead, Rejection> ReadFlacHead(File& source) {
  FlacHead head;
  std::uint8_t bytes[Id3HeaderSize];
  std::uint64_t offset = 0;
  // ID3v2 tags in front, each as the tag's own size says; then "fLaC".
  for (;;) {
    // A short read near the end is judged through `got` by IsId3v2 and the fLaC test.
    std::size_t got = source.ReadAt(offset, bytes, sizeof bytes);
    if (!IsId3v2(bytes, got)) {
      if (got < 4 || !HasTag(bytes, "fLaC")) return Rejected(NoRiffIdentifier);
      break;
    }
    if (HasId3v2Footer(bytes)) return Rejected(DamagedFlacStream);
    // Several ID3v2 tags in a row are each skipped by the size they state.
    offset += Id3v2Size(bytes);
  }
  head.streamStart = offset;
  offset += 4;
  bool last = false;
  bool first = true;
  while (!last) {
    std::uint8_t header[FlacBlockHeaderSize];
    if (source.ReadAt(offset, header, sizeof header) != sizeof header) return Rejected(DamagedFlacStream);
    last = (header[0] & LastBlockFlag) != 0;
    auto type = static_cast<FlacBlockType>(header[0] & ~LastBlockFlag);
    // A block's body follows its header, and its length is the 24-bit field after the type byte.
    FlacBlockPlace place{offset + FlacBlockHeaderSize, LoadBig24(header + 1)};
    // A block that reaches past the file's end is damage.
    if (place.offset + place.length > source.Size() || type == FlacBlockType::Invalid) {
      return Rejected(DamagedFlacStream);
    }
    // STREAMINFO must be the first block, and no other block may be one.
    if (first != (type == FlacBlockType::StreamInfo)) return Rejected(DamagedFlacStream);
    if (type == FlacBlockType::StreamInfo) {
      if (place.length != FlacStreamInfoSize) return Rejected(DamagedFlacStream);
      source.ExpectBytes(source.ReadAt(place.offset, head.streamInfoBytes.data(), FlacStreamInfoSize),
                         FlacStreamInfoSize);
      head.streamInfo = place;
      head.info = ParseStreamInfo(head.streamInfoBytes.data());
    } else if (type == FlacBlockType::SeekTable && !head.seekTable) {
      head.seekTable = place;
    } else if (type == FlacBlockType::CueSheet && !head.cueSheet) {
      head.cueSheet = place;
    }
    first = false;
    offset = place.offset + place.length;
  }
  if (head.info.sampleRate == 0) return Rejected(DamagedFlacStream);
  if (head.info.bitsPerSample < MinBitsPerSample) return Rejected(UnsupportedFormat);
  head.framesOffset = offset;
  head.framesEnd = source.Size();
  std::uint8_t tag[3];
  // The frames end 128 bytes early when the last 128 bytes begin with TAG, provided the frames
  // region is at least that long.
  if (head.framesEnd >= head.framesOffset + Id3v1Size &&
      source.ReadAt(head.framesEnd - Id3v1Size, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) {
    head.framesEnd -= Id3v1Size;
  }
  return head;
}

bool ParseFlacFrameHeader(const std::uint8_t* bytes, std::size_t available, FlacFrameHeader& header) {
  // The sync is 0xFF followed by 0xF8 or 0xF9; the low bit of the second byte marks variable block
  // size.
  if (available < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8) return false;
  header.variableBlocks = (bytes[1] & 1) != 0;
  std::uint8_t blockCode = bytes[2] >> 4;
  std::uint8_t rateCode = bytes[2] & 0x0F;
  std::uint8_t channelCode = bytes[3] >> 4;
  std::uint8_t sizeCode = (bytes[3] >> 1) & 7;
  // Reserved values end the parse: block size code 0, rate code 15, channel codes 11 and up, size
  // code 3, and a set bit after the sample size.
  if (blockCode == 0 || rateCode == InvalidRate || channelCode >= FirstReservedChannels ||
      sizeCode == ReservedSampleSize || (bytes[3] & 1) != 0) {
    return false;
  }
  std::size_t at = FlacNumberOffset;
  header.numberLength = ReadCodedNumber(bytes + at, available - at, header.number);
  // Frame numbers of a fixed-size stream take at most 6 bytes (31 bits); sample numbers take up to
  // 7 (36 bits).
  if (header.numberLength == 0 || (!header.variableBlocks && header.numberLength > 6)) return false;
  at += header.numberLength;
  // Codes 6 and 7 add a one- or two-byte block size minus one; rate codes 12 to 14 add one or two
  // bytes of rate.
  std::size_t extra = (blockCode == 6   ? 1
                       : blockCode == 7 ? 2
                                        : 0) +
                      (rateCode == 12   ? 1
                       : rateCode >= 13 ? 2
                                        : 0);
  // The extra fields and the CRC-8 byte must both fit in what is available.
  if (at + extra + 1 > available) return false;
  header.blockSize = BlockSizeOfCode(blockCode);
  // A byte of 0xFF gives a block of 256 samples.
  if (blockCode == 6) header.blockSize = bytes[at++] + 1u;
  if (blockCode == 7) {
    header.blockSize = LoadBigUint16(bytes + at) + 1u;
    at += 2;
  }
  if (header.blockSize > FlacMaxBlockSize) return false;
  if (rateCode < 12) {
    header.sampleRate = SampleRates[rateCode];
  } else if (rateCode == 12) {
    // Code 12 counts kHz, code 13 Hz and code 14 tens of Hz, so 4410 under code 14 is 44100 Hz.
    header.sampleRate = bytes[at++] * 1000u;
  } else {
    header.sampleRate = LoadBigUint16(bytes + at) * (rateCode == 14 ? 10u : 1u);
    at += 2;
  }
  header.channels = channelCode < 8 ? channelCode + 1u : 2u;
  header.bitsPerSample = SampleSizes[sizeCode];
  // The CRC-8 covers every byte before it, and header.length then includes it.
  if (FlacCrc8(bytes, at) != bytes[at]) return false;
  header.length = at + 1;
  return true;
}

std::size_t CodedNumberLength(std::uint64_t value) {
  if (value < 0x80) return 1;
  std::size_t length = 2;
  // A coded number of n bytes holds 5n + 1 bits.
  while (length < 7 && value >= (std::uint64_t{1} << (5 * length + 1))) ++length;
  return length;
}

std::size_t RewriteFlacFrameHeader(const std::uint8_t* source, const FlacFrameHeader& header,
                                   bool variableBlocks, std::uint64_t number, std::uint8_t* out) {
  // The bytes ahead of the number are copied, and only the blocking bit changes.
  std::copy_n(source, FlacNumberOffset, out);
  out[1] = static_cast<std::uint8_t>((out[1] & 0xFE) | (variableBlocks ? 1 : 0));
  std::size_t numberLength = CodedNumberLength(number);
  WriteCodedNumber(number, numberLength, out + FlacNumberOffset);
  std::size_t tailFrom = FlacNumberOffset + header.numberLength;
  // The fields after the number, without the old CRC-8, move to follow the new number, which may
  // be longer or shorter than the old one.
  std::size_t tail = header.length - 1 - tailFrom;
  std::size_t at = FlacNumberOffset + numberLength;
  std::copy_n(source + tailFrom, tail, out + at);
  at += tail;
  // A fresh CRC-8 over the rewritten bytes; the return value is the new header length.
  out[at] = FlacCrc8(out, at);
  return at + 1;
}

bool FitsShape(const FlacFrameHeader& header, const FlacStreamShape& shape) {
  // A rate or size of 0 defers to STREAMINFO and fits any shape.
  return header.variableBlocks == shape.variableBlocks && header.channels == shape.channels &&
         (header.sampleRate == 0 || header.sampleRate == shape.sampleRate) &&
         (header.bitsPerSample == 0 || header.bitsPerSample == shape.bitsPerSample);
}

std::optional<FlacStreamShape> ShapeOf(const FlacHead& head, const FlacFrameHeader& first) {
  FlacStreamShape shape{first.variableBlocks, head.info.sampleRate, head.info.channels,
                        head.info.bitsPerSample, first.variableBlocks ? 0 : first.blockSize};
  if (!FitsShape(first, shape)) return std::nullopt;
  return shape;
}

FlacFrameWalk::FlacFrameWalk(File& source, const FlacHead& head, const FlacStreamShape& shape,
                             std::uint8_t* buffer, std::size_t bufferSize)
    : source_(source), head_(head), shape_(shape), buffer_(buffer), bufferSize_(bufferSize) {}

void FlacFrameWalk::StartAt(std::uint64_t offset, std::uint64_t index, std::uint64_t firstSample) {
  offset_ = offset;
  index_ = index;
  firstSample_ = firstSample;
  shortSeen_ = false;
  damaged_ = false;
  bufferLength_ = 0;  // the buffer may have served others since
}

// At least `count` bytes from `offset` in the buffer, or as many as the frames hold there.
const std::uint8_t* FlacFrameWalk::Bytes(std::uint64_t offset, std::size_t count) {
  std::uint64_t wanted = std::min<std::uint64_t>(count, head_.framesEnd - offset);
  // A read happens only when the wanted bytes are not all buffered. The refill starts at `offset`
  // and fills the buffer or stops at framesEnd, so near the end fewer than `count` bytes come
  // back.
  if (offset < bufferStart_ || offset + wanted > bufferStart_ + bufferLength_) {
    bufferStart_ = offset;
    bufferLength_ = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_, head_.framesEnd - offset));
    source_.ExpectBytes(source_.ReadAt(offset, buffer_, bufferLength_), bufferLength_);
  }
  return buffer_ + (offset - bufferStart_);
}

bool FlacFrameWalk::ParseAt(std::uint64_t offset, FlacFrame& frame) {
  std::size_t available =
      static_cast<std::size_t>(std::min<std::uint64_t>(FlacMaxFrameHeaderSize, head_.framesEnd - offset));
  const std::uint8_t* bytes = Bytes(offset, available);
  if (!ParseFlacFrameHeader(bytes, available, frame.header) || !FitsShape(frame.header, shape_)) return false;
  std::copy_n(bytes, frame.header.length, frame.headerBytes.begin());
  frame.offset = offset;
  return true;
}

// A fixed-block-size stream numbers its frames, a variable one its samples.
bool FlacFrameWalk::FollowsAsNext(const FlacFrameHeader& header, std::uint64_t index,
                                  std::uint64_t firstSample) const {
  return header.number == (shape_.variableBlocks ? firstSample : index);
}

// In a fixed-block-size stream only the last frame may be shorter than the rest, since each frame's first
// sample is its number times the block size.
bool FlacFrameWalk::Misfits(const FlacFrameHeader& header) const {
  return !shape_.variableBlocks && (header.blockSize > shape_.fixedBlockSize || shortSeen_);
}

namespace {

// How many 0 bytes end `bytes` followed by none, the `before` that ended what came before included.
std::size_t TrailingZeros(const std::uint8_t* bytes, std::size_t count, std::size_t before) {
  std::size_t zeros = 0;
  while (zeros < count && bytes[count - 1 - zeros] == 0) ++zeros;
  // Three zeros before and a run of five zeros give 8; a run ending 01 00 00 gives 2.
  return zeros == count ? before + count : zeros;
}

}  // namespace

bool FlacFrameWalk::DecodesWhole(std::uint64_t from, std::uint64_t to) {
  // A frame longer than the buffer is not decoded here, so it fails the test.
  if (to - from > bufferSize_) return false;
  std::size_t length = static_cast<std::size_t>(to - from);
  FlacFrameDecoder decoder(head_.streamInfoBytes);
  std::vector<std::int32_t> samples;
  // The frame is decoded straight from the walk's buffer by a decoder made for this one test.
  return decoder.Decode(Bytes(from, length), length, samples);
}

std::optional<FlacFrame> FlacFrameWalk::Next() {
  if (damaged_ || offset_ >= head_.framesEnd) return std::nullopt;
  FlacFrame frame;
  if (!ParseAt(offset_, frame) || !FollowsAsNext(frame.header, index_, firstSample_) ||
      Misfits(frame.header)) {
    damaged_ = true;
    return std::nullopt;
  }
  // A short frame turns any frame after it into a misfit on the next call.
  shortSeen_ = !shape_.variableBlocks && frame.header.blockSize < shape_.fixedBlockSize;
  frame.index = index_;
  frame.firstSample = firstSample_;
  std::uint64_t nextSample = firstSample_ + frame.header.blockSize;
  // The next frame can start no earlier than this frame's header plus its footer.
  std::uint64_t least = offset_ + frame.header.length + FlacFrameFooterSize;
  // The CRC-16 starts with the header and is carried forward over every byte the search passes.
  std::uint16_t crc = FlacCrc16(frame.headerBytes.data(), frame.header.length);
  std::uint64_t at = offset_ + frame.header.length;
  // The CRC takes the bytes in long runs, up to the next place that may end the frame, and before the
  // buffer moves on: taken between every two sync bytes, it cost more than the rest of the walk.
  std::uint64_t crcAt = at;  // the CRC has taken the bytes before this
  auto catchUp = [&] {
    auto count = static_cast<std::size_t>(at - crcAt);
    if (count > 0) crc = FlacCrc16(Bytes(crcAt, count), count, crc);
    crcAt = at;
  };
  std::optional<std::uint64_t> end;
  std::size_t zerosBefore = 0;  // the 0 bytes that end what the walk has passed
  while (at < head_.framesEnd) {
    // The CRC takes the buffered bytes before Bytes refills the buffer.
    if (at == bufferStart_ + bufferLength_) catchUp();
    const std::uint8_t* bytes = Bytes(at, 1);
    auto available = static_cast<std::size_t>(bufferStart_ + bufferLength_ - at);
    // The next frame is sought only at 0xFF bytes; the bytes before one are skipped in one memchr.
    const auto* sync = static_cast<const std::uint8_t*>(std::memchr(bytes, 0xFF, available));
    std::size_t run = sync ? static_cast<std::size_t>(sync - bytes) : available;
    zerosBefore = TrailingZeros(bytes, run, zerosBefore);
    at += run;
    if (!sync) continue;
    if (at >= least) {
      if (at + FlacMaxFrameHeaderSize > bufferStart_ + bufferLength_) catchUp();  // ParseAt may move it
      FlacFrame following;
      if (ParseAt(at, following) && FollowsAsNext(following.header, index_ + 1, nextSample)) {
        catchUp();
        // A header that follows in number is accepted only where the CRC-16 up to it is 0, that
        // is, where this frame's own footer checks out.
        if (crc == 0) {
          end = at;
          break;
        }
      }
    }
    // A 0xFF ends any run of zeros.
    zerosBefore = 0;
    ++at;
  }
  catchUp();
  // With no following header, the last frame ends at framesEnd if the CRC-16 through to the end is
  // 0.
  if (!end && crc == 0 && at >= least) end = head_.framesEnd;
  // A frame's CRC-16 takes 0 bytes after it without changing, so a frame followed by 0 bytes passes its
  // check at any length. Only a decoder tells them from a frame that ends in 0 bytes and a CRC of 0.
  if (end && zerosBefore > FlacFrameFooterSize && !DecodesWhole(offset_, *end)) end.reset();
  if (!end) {
    damaged_ = true;
    return std::nullopt;
  }
  frame.length = *end - offset_;
  std::uint8_t footer[FlacFrameFooterSize];
  // The footer is the frame's last bytes, its stored CRC-16.
  std::copy_n(Bytes(*end - FlacFrameFooterSize, FlacFrameFooterSize), FlacFrameFooterSize, footer);
  frame.crc16 = LoadBigUint16(footer);
  offset_ = *end;
  ++index_;
  firstSample_ = nextSample;
  return frame;
}

const std::uint8_t* FlacFrameWalk::FrameBytes(const FlacFrame& frame) {
  // Null where the frame would not fit in the buffer.
  return frame.length <= bufferSize_ ? Bytes(frame.offset, static_cast<std::size_t>(frame.length)) : nullptr;
}

std::optional<std::uint16_t> FlacFrameWalk::CrcOf(std::uint64_t from, std::uint64_t to) {
  std::uint16_t crc = 0;
  while (from < to) {
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize_, to - from));
    const std::uint8_t* bytes = Bytes(from, count);
    // Bytes may return fewer near framesEnd, so each step is cut to what the buffer holds.
    count = static_cast<std::size_t>(std::min<std::uint64_t>(bufferStart_ + bufferLength_ - from, count));
    crc = FlacCrc16(bytes, count, crc);
    from += count;
  }
  return crc;
}

std::optional<FlacFrame> FlacFrameWalk::FrameBefore(std::uint64_t end, const std::optional<FlacFrame>& next) {
  // Each chunk reads up to the largest header's length past its own end, so a header starting near
  // the chunk's end parses whole.
  std::vector<std::uint8_t> chunk(BackwardChunk + FlacMaxFrameHeaderSize);
  std::uint64_t limit = head_.framesOffset;
  std::uint64_t to = end;  // candidates below `to` are still to be looked at
  while (to > limit) {
    std::uint64_t from = to - std::min<std::uint64_t>(BackwardChunk, to - limit);
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), end - from));
    source_.ExpectBytes(source_.ReadAt(from, chunk.data(), count), count);
    // Candidates are tried from `to` downward, so the latest start, the shortest frame ending at
    // `end`, comes first.
    for (std::uint64_t at = to; at-- > from;) {
      const std::uint8_t* bytes = chunk.data() + (at - from);
      // A quick sync test before the full parse.
      if (bytes[0] != 0xFF || at + 1 >= end || (bytes[1] & 0xFE) != 0xF8) continue;
      FlacFrame frame;
      std::size_t available =
          static_cast<std::size_t>(std::min<std::uint64_t>(FlacMaxFrameHeaderSize, end - at));
      if (!ParseFlacFrameHeader(bytes, available, frame.header) || !FitsShape(frame.header, shape_)) continue;
      // The frame must leave room for its footer before `end`.
      if (at + frame.header.length + FlacFrameFooterSize > end) continue;
      if (next) {
        // Against a known next frame the number must follow: one on in a fixed stream, this
        // block's samples on in a variable one, so a frame numbered 8192 with 4096 samples
        // precedes one numbered 12288.
        std::uint64_t step = shape_.variableBlocks ? frame.header.blockSize : 1;
        if (frame.header.number + step != next->header.number) continue;
      }
      // The CRC-16 from the candidate to `end` comes out 0 when `end` is where that frame ends
      // with its own CRC.
      if (CrcOf(at, end) != 0) continue;
      std::copy_n(bytes, frame.header.length, frame.headerBytes.begin());
      frame.offset = at;
      frame.length = end - at;
      // In a fixed stream, number 10 with blocks of 4096 is frame 10 at sample 40960. A variable
      // stream's index is not known here and is set to 0.
      frame.index = shape_.variableBlocks ? 0 : frame.header.number;
      frame.firstSample =
          shape_.variableBlocks ? frame.header.number : frame.header.number * shape_.fixedBlockSize;
      std::uint8_t footer[FlacFrameFooterSize];
      source_.ExpectBytes(source_.ReadAt(end - FlacFrameFooterSize, footer, sizeof footer), sizeof footer);
      frame.crc16 = LoadBigUint16(footer);
      return frame;
    }
    // The next chunk ends where this one began, so each start is tried once.
    to = from;
  }
  return std::nullopt;
}

}  // namespace tarvel

namespace tarvel {

namespace {

constexpr std::size_t EndsBufferSize = 65536;

}  // namespace

std::variant<FlacStreamEnds, Rejection> FindFlacStreamEnds(File& source) {
  std::variant<FlacHead, Rejection> read = ReadFlacHead(source);
  if (const auto* rejection = std::get_if<Rejection>(&read)) return *rejection;
  FlacStreamEnds ends;
  ends.head = std::get<FlacHead>(read);
  const FlacHead& head = ends.head;
  // The shape returned for a stream with no frames: fixed blocking with size 0, the rest from
  // STREAMINFO.
  ends.shape = {false, head.info.sampleRate, head.info.channels, head.info.bitsPerSample, 0};
  // A stream with no frames returns its head without a first or last frame.
  if (head.framesOffset == head.framesEnd) return ends;
  std::uint8_t bytes[FlacMaxFrameHeaderSize];
  std::size_t got = source.ReadAt(head.framesOffset, bytes,
                                  std::min<std::uint64_t>(sizeof bytes, head.framesEnd - head.framesOffset));
  FlacFrameHeader header;
  std::optional<FlacStreamShape> shape;
  if (ParseFlacFrameHeader(bytes, got, header)) shape = ShapeOf(head, header);
  // The first frame's header must parse and agree with STREAMINFO.
  if (!shape) return Rejected(DamagedFlacStream);
  ends.shape = *shape;
  std::vector<std::uint8_t> buffer(EndsBufferSize);
  FlacFrameWalk walk(source, head, ends.shape, buffer.data(), buffer.size());
  walk.StartAt(head.framesOffset, 0, 0);
  ends.first = walk.Next();
  // The last frame is sought back from framesEnd, with no following frame to check its number
  // against.
  ends.last = walk.FrameBefore(head.framesEnd, std::nullopt);
  if (!ends.first || !ends.last) return Rejected(DamagedFlacStream);
  return ends;
}

AudioLayout FlacDecodedLayout(const FlacStreamEnds& ends, std::uint64_t fileSize) {
  AudioLayout layout = AnyFileLayout(FlacContainer(), fileSize, 0);
  layout.format = SampleFormat::Signed32;
  layout.channels = static_cast<std::uint16_t>(ends.head.info.channels);
  // Each decoded sample takes 4 bytes, so stereo makes frames of 8 bytes and 1000 samples end at
  // byte 8000.
  layout.frameSize = 4 * ends.head.info.channels;
  layout.sampleRate = ends.head.info.sampleRate;
  layout.dataOffset = 0;
  layout.dataEnd = ends.TotalSamples() * layout.frameSize;
  return layout;
}

}  // namespace tarvel
