// Writes the fuzzer's seed corpus into the folder given: accepted sources of every shape the rules treat
// apart, and every header rejection, for both sets of layout rules. Each seed starts with the setting byte
// that the fuzzer reads first.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "AnyWavSeeds.h"
#include "ContainerSeeds.h"
#include "FlacSeeds.h"
#include "FuzzSetting.h"
#include "Seed.h"
#include "WavFixture.h"
#include "WavLayout.h"

namespace {

using tarvel::fuzz::Seed;
using tarvel::testing::Bytes;
using tarvel::testing::MakeTrimmableWav;

Bytes Spoiled(std::size_t offset, const std::string& replacement) {
  Bytes bytes = MakeTrimmableWav(2, 2, 0);
  std::copy(replacement.begin(), replacement.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

Bytes Cut(std::size_t length) { return tarvel::testing::Slice(MakeTrimmableWav(2, 2, 0), 0, length); }

Bytes WithTail(Bytes bytes, const std::string& tail) {
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::vector<Seed> Rejections() {
  using namespace std::string_literals;
  return {
      {"rifx", Spoiled(0, "RIFX")},
      {"lower-case-riff", Spoiled(0, "riff")},
      {"empty", {}},
      {"cut-in-riff-tag", Cut(3)},
      {"no-wave", Spoiled(8, "AVI ")},
      {"chunk-before-format", Spoiled(12, "LIST")},
      {"not-pcm", Spoiled(20, "\x03\x00"s)},
      {"mono", Spoiled(22, "\x01\x00"s)},
      {"eight-bit-stereo", Spoiled(32, "\x02\x00\x08\x00"s)},
      {"twenty-four-bits", Spoiled(34, "\x18\x00"s)},
      {"format-chunk-of-18", Spoiled(36,
                                     "\x00\x00"
                                     "da"s)},
      {"cut-in-format-chunk", Cut(21)},
      {"cut-in-data-tag", Cut(38)},
  };
}

// Data lengths around the work buffer and the reach of the trailing search; part-frames; a chunk after
// the data; a source cut inside its data size field.
std::vector<Seed> Accepted() {
  constexpr std::size_t BufferFrames = tarvel::BufferSize / tarvel::FrameSize;
  constexpr std::size_t TailFrames = tarvel::TailLimit / tarvel::FrameSize;
  return {
      {"header-alone", tarvel::testing::CanonicalHeader(0)},
      {"cut-in-data-size", Cut(42)},
      {"loud-first-frame", MakeTrimmableWav(0, 5, 0)},
      {"silence-around-sound", MakeTrimmableWav(3, 10, 5)},
      {"all-silent", MakeTrimmableWav(250, 0, 0)},
      {"odd-1001", WithTail(MakeTrimmableWav(0, 1, 249), "\x01")},
      {"odd-1002", WithTail(MakeTrimmableWav(250, 0, 0), std::string(2, '\0'))},
      {"chunk-after-data", WithTail(MakeTrimmableWav(4, 3, 2), std::string("LIST\x04\x00\x00\x00INFO", 12))},
      {"over-one-buffer", MakeTrimmableWav(BufferFrames - 1, 2, 1000)},
      {"final-block-halved", MakeTrimmableWav(10, 1, TailFrames - 100)},
      {"past-the-tail-limit", MakeTrimmableWav(10, 3, TailFrames + 1000)},
  };
}

// A source of stretches of silence and of sound, at 1000 frames a second: a millisecond is one frame and
// a gap of more than 20 frames parts two bursts.
Bytes AtOneFramePerMs(const std::vector<std::pair<bool, std::size_t>>& stretches) {
  Bytes bytes = tarvel::testing::CanonicalHeader(0);
  for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<std::uint8_t>(1000 >> (8 * i));
  for (auto [loud, frames] : stretches) {
    tarvel::testing::AppendFrames(
        bytes, tarvel::testing::Frame{0, static_cast<std::int16_t>(loud ? 3000 : 0)}, frames);
  }
  return bytes;
}

// The cut byte of a seed: a margin at each end and the shortest sound, as indices into their tables.
constexpr std::uint8_t CutByte(int keepStart, int keepEnd, int minSound) {
  return static_cast<std::uint8_t>(keepStart | keepEnd << 2 | minSound << 4);
}

struct CutSeed {
  Seed seed;
  std::uint8_t cut;
};

// Bursts at the edges of the shortest sound and of the gap, margins wider than the silence, and the final
// block of the default rules with and without the durations.
std::vector<CutSeed> CutSeeds() {
  constexpr std::size_t TailFrames = tarvel::TailLimit / tarvel::FrameSize;
  return {
      {{"clicks-around-sound",
        AtOneFramePerMs(
            {{false, 30}, {true, 3}, {false, 25}, {true, 40}, {false, 25}, {true, 2}, {false, 30}})},
       CutByte(2, 1, 4)},
      {{"burst-of-exactly-10", AtOneFramePerMs({{false, 30}, {true, 10}, {false, 30}})}, CutByte(0, 0, 4)},
      {{"burst-of-9", AtOneFramePerMs({{false, 30}, {true, 9}, {false, 30}, {true, 12}, {false, 5}})},
       CutByte(1, 2, 4)},
      {{"gap-of-20", AtOneFramePerMs({{false, 10}, {true, 5}, {false, 19}, {true, 5}, {false, 10}})},
       CutByte(0, 0, 4)},
      {{"gap-of-21", AtOneFramePerMs({{false, 10}, {true, 5}, {false, 20}, {true, 5}, {false, 10}})},
       CutByte(0, 0, 4)},
      {{"margins-wider-than-silence", AtOneFramePerMs({{false, 3}, {true, 30}, {false, 3}})},
       CutByte(2, 2, 0)},
      {{"clicks-only", AtOneFramePerMs({{false, 20}, {true, 4}, {false, 40}, {true, 4}, {false, 20}})},
       CutByte(2, 2, 5)},
      {{"final-block-halved", MakeTrimmableWav(10, 1, TailFrames - 100)}, CutByte(3, 3, 6)},
      {{"past-the-tail-limit", MakeTrimmableWav(10, 3, TailFrames + 1000)}, CutByte(1, 2, 1)},
  };
}

// Thresholds 0, 100, 32767 and 32768 (the fuzzer's table), each once with replacing.
constexpr std::uint8_t Settings[] = {0x00, 0x02, 0x05, 0x0E};

bool WriteSeed(const std::string& folder, const Seed& seed, const Bytes& settingBytes) {
  std::string path = folder + "/" + seed.name;
  for (std::uint8_t byte : settingBytes) path += "-" + std::to_string(byte);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(settingBytes.data(), 1, settingBytes.size(), file) == settingBytes.size() &&
                 std::fwrite(seed.source.data(), 1, seed.source.size(), file) == seed.source.size();
  return std::fclose(file) == 0 && written;
}

bool WriteSeeds(const std::string& folder, const std::vector<Seed>& seeds, std::uint8_t rules) {
  for (const Seed& seed : seeds) {
    for (std::uint8_t setting : Settings) {
      if (!WriteSeed(folder, seed, {static_cast<std::uint8_t>(setting | rules)})) {
        std::perror(folder.c_str());
        return false;
      }
    }
  }
  return true;
}

bool WriteCutSeeds(const std::string& folder) {
  for (const CutSeed& cutSeed : CutSeeds()) {
    for (std::uint8_t rules : {std::uint8_t{0}, tarvel::fuzz::AnyWavBit}) {
      for (std::uint8_t setting : Settings) {
        auto first = static_cast<std::uint8_t>(setting | rules | tarvel::fuzz::CutBit);
        if (!WriteSeed(folder, cutSeed.seed, {first, cutSeed.cut})) {
          std::perror(folder.c_str());
          return false;
        }
      }
    }
  }
  return true;
}

// The small sources of the cut's seeds under the automatic threshold: with its own measure, with a window
// of 20 ms given, and with one of 1 ms; its levels fall where the windows reach the sound. (The reference
// measures each frame's window afresh, too slowly for the long ones.)
bool WriteLevelSeeds(const std::string& folder) {
  constexpr std::uint8_t AutoLevels[] = {0x0C, 0x0E, 0x0D};
  constexpr std::size_t LargestSource = 4096;
  for (const CutSeed& cutSeed : CutSeeds()) {
    if (cutSeed.seed.source.size() > LargestSource) continue;
    for (std::uint8_t rules : {std::uint8_t{0}, tarvel::fuzz::AnyWavBit}) {
      for (std::uint8_t level : AutoLevels) {
        auto first = static_cast<std::uint8_t>(rules | tarvel::fuzz::LevelBit);
        if (!WriteSeed(folder, cutSeed.seed, {first, level})) {
          std::perror(folder.c_str());
          return false;
        }
      }
    }
  }
  return true;
}

// Sources described by their stretches (StructuredBit), at 1000 frames a second, each a rate byte and
// pairs of a length byte (2 * (n + 1) frames) and a level byte (half dB below full scale). Stairs of
// levels just over a floor and just under the loudest level, where the thresholds that follow the file
// fall; and words over a floor with a long tail, where the end's margin that follows the take falls.
struct Stretch {
  std::uint32_t frames;  // even, 2 to 512
  double db;             // a multiple of 0.5, from 0 to -127
};

Bytes Described(const std::vector<Stretch>& stretches) {
  Bytes bytes{0};  // 1000 Hz
  for (const Stretch& stretch : stretches) {
    bytes.push_back(static_cast<std::uint8_t>(stretch.frames / 2 - 1));
    bytes.push_back(static_cast<std::uint8_t>(-2 * stretch.db));
  }
  return bytes;
}

std::vector<Seed> StructuredSeeds() {
  return {
      {"stairs-over-the-floor",
       Described({{300, -70}, {40, -68}, {40, -65}, {40, -62}, {100, -40}, {40, -62}, {40, -65}, {40, -68}})},
      {"stairs-under-the-loudest",
       Described({{300, -90}, {40, -66}, {40, -62}, {40, -58}, {100, -30}, {40, -58}, {40, -62}, {40, -66}})},
      {"words-and-a-long-tail", Described({{200, -60}, {100, -20}, {60, -45}, {500, -60}})},
  };
}

// Each under the automatic threshold in its own measure and with a window of 20 ms given, 30 dB below
// the loudest level and 12.5 dB above the floor; in both layouts; and with the end's margin following the
// take, 5 ms kept at the start.
bool WriteStructuredSeeds(const std::string& folder) {
  constexpr std::uint8_t Levels[] = {0x0C, 0x0E, 0x46, 0x2A};
  constexpr std::uint8_t FollowingCut = tarvel::fuzz::EndMarginFollowsBit | CutByte(2, 0, 0);
  for (const Seed& seed : StructuredSeeds()) {
    for (std::uint8_t rules : {std::uint8_t{0}, tarvel::fuzz::AnyWavBit}) {
      for (std::uint8_t level : Levels) {
        auto first = static_cast<std::uint8_t>(rules | tarvel::fuzz::StructuredBit | tarvel::fuzz::LevelBit);
        auto withCut = static_cast<std::uint8_t>(first | tarvel::fuzz::CutBit);
        if (!WriteSeed(folder, seed, {first, level}) ||
            !WriteSeed(folder, seed, {withCut, FollowingCut, level})) {
          std::perror(folder.c_str());
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: trim_fuzzer_seeds FOLDER\n", stderr);
    return 2;
  }
  std::vector<Seed> seeds = Rejections();
  std::vector<Seed> accepted = Accepted();
  seeds.insert(seeds.end(), accepted.begin(), accepted.end());
  // Every canonical source is also a source of the rules that take any PCM WAV.
  std::vector<Seed> anyWav = seeds;
  std::vector<Seed> anyWavOnly = tarvel::fuzz::AnyWavSeeds();
  anyWav.insert(anyWav.end(), anyWavOnly.begin(), anyWavOnly.end());
  std::vector<Seed> containers = tarvel::fuzz::ContainerSeeds();
  anyWav.insert(anyWav.end(), containers.begin(), containers.end());
  std::vector<Seed> flac = tarvel::fuzz::FlacSeeds();
  anyWav.insert(anyWav.end(), flac.begin(), flac.end());
  return WriteSeeds(argv[1], seeds, 0) && WriteSeeds(argv[1], anyWav, tarvel::fuzz::AnyWavBit) &&
                 WriteCutSeeds(argv[1]) && WriteLevelSeeds(argv[1]) && WriteStructuredSeeds(argv[1])
             ? 0
             : 1;
}
