#include "ContainerFormat.h"

#include <cstring>

namespace tarvel::bench {

namespace {

constexpr std::uint32_t Channels = 2;
constexpr std::uint32_t SampleRate = 48000;
constexpr std::uint16_t PcmTag = 1;
constexpr std::uint16_t ExtensibleTag = 0xFFFE;
constexpr std::uint32_t CanonicalFmtSize = 16;
constexpr std::uint32_t ExtensibleFmtSize = 40;
constexpr std::uint16_t ExtensionSize = 22;
constexpr std::uint32_t FrontLeftAndRight = 0x3;
constexpr std::uint8_t PcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                           0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// A LIST chunk as a tool that names itself writes one: an INFO list holding the software's name.
constexpr char SoftwareName[] = "tarvel-bench\0";  // 14 bytes with both zeros
constexpr std::uint32_t SoftwareNameSize = sizeof SoftwareName;
constexpr std::uint32_t ListSize = 4 + 8 + SoftwareNameSize;
constexpr std::size_t RiffSizeOffset = 4;
constexpr std::uint64_t RiffSizeUncounted = 8;  // the RIFF tag and the size field itself
constexpr std::int32_t LoudFloor = 1000;        // on the 16-bit scale
constexpr std::int32_t LoudRange = 30000;

std::size_t SampleSizeOf(Container container) { return container == Container::Canonical ? 2 : 3; }

void AppendUint(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendTag(Bytes& bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(tag[i]));
}

void AppendFmtFields(Bytes& bytes, Container container) {
  auto sampleBits = static_cast<std::uint16_t>(8 * SampleSizeOf(container));
  auto frameSize = static_cast<std::uint32_t>(FrameSizeOf(container));
  bool extensible = container == Container::ExtensibleList;
  AppendTag(bytes, "fmt ");
  AppendUint(bytes, extensible ? ExtensibleFmtSize : CanonicalFmtSize, 4);
  AppendUint(bytes, extensible ? ExtensibleTag : PcmTag, 2);
  AppendUint(bytes, Channels, 2);
  AppendUint(bytes, SampleRate, 4);
  AppendUint(bytes, SampleRate * frameSize, 4);
  AppendUint(bytes, frameSize, 2);
  AppendUint(bytes, sampleBits, 2);
  if (!extensible) return;
  AppendUint(bytes, ExtensionSize, 2);
  AppendUint(bytes, sampleBits, 2);  // valid bits
  AppendUint(bytes, FrontLeftAndRight, 4);
  bytes.insert(bytes.end(), std::begin(PcmSubFormat), std::end(PcmSubFormat));
}

void AppendList(Bytes& bytes) {
  AppendTag(bytes, "LIST");
  AppendUint(bytes, ListSize, 4);
  AppendTag(bytes, "INFO");
  AppendTag(bytes, "ISFT");
  AppendUint(bytes, SoftwareNameSize, 4);
  bytes.insert(bytes.end(), SoftwareName, SoftwareName + SoftwareNameSize);
}

void AppendBigUint(Bytes& bytes, std::uint64_t value, std::size_t width) {
  for (std::size_t i = width; i-- > 0;) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One sample, in the container's width and byte order; a 24-bit sample is given on its own scale.
void AppendSample(Bytes& bytes, Container container, std::int32_t value) {
  if (container == Container::AiffC24) {
    AppendBigUint(bytes, static_cast<std::uint32_t>(value), SampleSizeOf(container));
  } else {
    AppendUint(bytes, static_cast<std::uint32_t>(value), SampleSizeOf(container));
  }
}

// AIFF-C: FORM, its version chunk, COMM with the 80-bit rate of 48000 and "NONE", then the head of SSND.
constexpr std::uint8_t Rate48000[10] = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};
constexpr std::uint32_t AiffCVersion = 0xA2805140;
constexpr char NoneName[] = "\x0enot compressed";  // a count byte, then 14 characters; 15 bytes and a pad

Bytes AiffCHeaderOf(std::uint64_t dataLength) {
  Bytes header;
  AppendTag(header, "FORM");
  AppendBigUint(header, 0, 4);  // set below
  AppendTag(header, "AIFC");
  AppendTag(header, "FVER");
  AppendBigUint(header, 4, 4);
  AppendBigUint(header, AiffCVersion, 4);
  AppendTag(header, "COMM");
  AppendBigUint(header, 18 + 4 + 16, 4);
  AppendBigUint(header, Channels, 2);
  AppendBigUint(header, dataLength / FrameSizeOf(Container::AiffC24), 4);
  AppendBigUint(header, 24, 2);
  header.insert(header.end(), std::begin(Rate48000), std::end(Rate48000));
  AppendTag(header, "NONE");
  header.insert(header.end(), NoneName, NoneName + 15);
  header.push_back(0);
  AppendTag(header, "SSND");
  AppendBigUint(header, 8 + dataLength, 4);
  AppendBigUint(header, 0, 8);  // offset and block size
  Bytes formSize;
  AppendBigUint(formSize, header.size() + dataLength - RiffSizeUncounted, 4);
  std::memcpy(header.data() + RiffSizeOffset, formSize.data(), formSize.size());
  return header;
}

// RF64: the 32-bit RIFF and data sizes say 0xFFFFFFFF, and ds64 holds the sizes and the frame count.
constexpr std::uint32_t UnknownSize = 0xFFFFFFFF;
constexpr std::uint32_t Ds64Size = 28;

Bytes Rf64HeaderOf(std::uint64_t dataLength) {
  Bytes header;
  AppendTag(header, "RF64");
  AppendUint(header, UnknownSize, 4);
  AppendTag(header, "WAVE");
  AppendTag(header, "ds64");
  AppendUint(header, Ds64Size, 4);
  std::size_t ds64 = header.size();
  header.resize(header.size() + Ds64Size, 0);  // set below, once the header's size is known
  AppendFmtFields(header, Container::Rf64);
  AppendTag(header, "data");
  AppendUint(header, UnknownSize, 4);
  Bytes sizes;
  AppendUint(sizes, header.size() + dataLength - RiffSizeUncounted, 8);
  AppendUint(sizes, dataLength, 8);
  AppendUint(sizes, dataLength / FrameSizeOf(Container::Rf64), 8);
  std::memcpy(header.data() + ds64, sizes.data(), sizes.size());
  return header;
}

}  // namespace

std::uint32_t SampleRateOf(Container) { return SampleRate; }

std::size_t FrameSizeOf(Container container) { return Channels * SampleSizeOf(container); }

std::size_t HeaderSizeOf(Container container) { return HeaderOf(container, 0).size(); }

Bytes HeaderOf(Container container, std::uint64_t dataLength) {
  if (container == Container::AiffC24) return AiffCHeaderOf(dataLength);
  if (container == Container::Rf64) return Rf64HeaderOf(dataLength);
  Bytes header;
  AppendTag(header, "RIFF");
  AppendUint(header, 0, 4);  // set below, once the header's size is known
  AppendTag(header, "WAVE");
  AppendFmtFields(header, container);
  if (container == Container::ExtensibleList) AppendList(header);
  AppendTag(header, "data");
  AppendUint(header, dataLength, 4);
  Bytes riffSize;
  AppendUint(riffSize, header.size() + dataLength - RiffSizeUncounted, 4);
  std::memcpy(header.data() + RiffSizeOffset, riffSize.data(), riffSize.size());
  return header;
}

Bytes LoudFrames(Container container, std::size_t frames) {
  Bytes bytes;
  bytes.reserve(frames * FrameSizeOf(container));
  for (std::size_t i = 0; i < frames; ++i) {
    auto level = static_cast<std::int32_t>(LoudFloor + (i * 7919) % LoudRange);
    // The 24-bit frames vary in their low byte too, so that no byte is the same in every frame.
    if (SampleSizeOf(container) == 3) level = level * Sample24Scale + static_cast<std::int32_t>(i % 256);
    AppendSample(bytes, container, level);
    AppendSample(bytes, container, -level);
  }
  return bytes;
}

Bytes SilentFrames(Container container, std::int32_t level, std::size_t frames) {
  Bytes bytes;
  bytes.reserve(frames * FrameSizeOf(container));
  for (std::size_t i = 0; i < frames; ++i) {
    std::int32_t sign = i % 2 == 0 ? 1 : -1;
    AppendSample(bytes, container, sign * level);
    AppendSample(bytes, container, -sign * level);
  }
  return bytes;
}

}  // namespace tarvel::bench
