#include "ReferenceTrim.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tarvel::fuzz {

namespace {

constexpr std::size_t Header = 44;
constexpr std::size_t Buffer = 1024000;
constexpr std::size_t Tail = 1536000;

struct Field {
  std::size_t size;
  std::string expected;  // empty: copied without a check
  const char* mismatch;
};

const Field Fields[] = {
    {4, "RIFF", "No \"RIFF\" identifier"},
    {4, "", ""},
    {4, "WAVE", "No \"WAVE\" identifier"},
    {4, "fmt ", "No \"fmt \" identifier"},
    {4, "", ""},
    {2, std::string("\x01\x00", 2), "No PCM format"},
    {2, std::string("\x02\x00", 2), "Not stereo format"},
    {8, "", ""},
    {2, std::string("\x04\x00", 2), "Number of bytes/sample incorrect"},
    {2, std::string("\x10\x00", 2), "Number of bits/sample incorrect"},
    {4, "data", "No \"data\" identifier"},
    {4, "", ""},
};

std::int32_t Value16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8));
}

bool Silent(std::int32_t left, std::int32_t right, std::int32_t t) {
  return left <= t && left >= -t && right <= t && right >= -t;
}

std::optional<std::string> HeaderMismatch(const Bytes& source) {
  std::size_t at = 0;
  for (const Field& field : Fields) {
    bool fits = at + field.size <= source.size();
    if (!field.expected.empty() && (!fits || !std::equal(field.expected.begin(), field.expected.end(),
                                                         source.begin() + static_cast<std::ptrdiff_t>(at)))) {
      return field.mismatch;
    }
    at += field.size;
  }
  return std::nullopt;
}

// Whether each frame of `count` from `at` on is loud.
std::vector<bool> Loudness(const Bytes& bytes, std::size_t at, std::size_t count, std::int32_t threshold) {
  std::vector<bool> loud;
  for (std::size_t i = 0; i < count; ++i) {
    loud.push_back(!Silent(Value16(bytes, at + 4 * i), Value16(bytes, at + 4 * i + 2), threshold));
  }
  return loud;
}

// The frames of `count` from `at` on as samples of the level.
Samples SamplesOf(const Bytes& bytes, std::size_t at, std::size_t count) {
  Samples samples;
  for (std::size_t i = 0; i < 2 * count; ++i)
    samples.values.push_back({Value16(bytes, at + 2 * i) * 65536, false});
  return samples;
}

// Whether each frame of `count` from `at` on is loud by the level, its windows within the frames from
// `dataAt` on.
std::vector<bool> LevelLoudness(const Bytes& bytes, std::size_t dataAt, std::size_t at, std::size_t count,
                                std::int32_t threshold, const LevelSetting& level, std::uint64_t rate) {
  if (!level.rms) return Loudness(bytes, at, count, threshold);
  std::size_t before = (at - dataAt) / 4;
  std::vector<bool> loud = WindowLoudness(SamplesOf(bytes, at - 4 * before, before + count), threshold,
                                          WindowOf(level.windowMs, rate));
  return std::vector<bool>(loud.begin() + static_cast<std::ptrdiff_t>(before), loud.end());
}

// The first working file: the header, then the data from the start of the sound, less the margin, on.
Bytes LeadingPass(const Bytes& source, std::int32_t threshold, const CutCounts& counts, std::int64_t& leading,
                  const LevelSetting& level, std::uint64_t rate) {
  Bytes out(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(std::min(source.size(), Header)));
  out.resize(Header);  // a data size field cut short is written whole; the fix-up rewrites it
  std::size_t frames = source.size() > Header ? (source.size() - Header) / 4 : 0;
  std::uint64_t start =
      SoundStart(LevelLoudness(source, Header, Header, frames, threshold, level, rate), counts);
  if (start == frames) {
    leading = static_cast<std::int64_t>(frames);
    return out;
  }
  std::uint64_t cut = start - std::min(start, counts.keepStart);
  leading = static_cast<std::int64_t>(cut);
  out.insert(out.end(), source.begin() + static_cast<std::ptrdiff_t>(Header + 4 * cut), source.end());
  return out;
}

// The second working file: the bulk copied unread, the final block searched from its end, with the
// margin kept after the sound. The windows may read the frames before the block, paired as it is.
Bytes TrailingPass(const Bytes& input, std::int32_t threshold, const CutCounts& counts,
                   std::int64_t& trailing, const LevelSetting& level, std::uint64_t rate) {
  std::size_t remaining = input.size() - Header;
  std::size_t at = Header;
  while (remaining >= Tail) {
    at += Buffer;
    remaining -= Buffer;
  }
  if (remaining >= Buffer) {
    at += remaining / 2;
    remaining -= remaining / 2;
  }
  std::size_t values = remaining / 2;
  std::size_t unpaired = values % 2;  // paired from the end, the first value of an odd count stays
  std::size_t frames = values / 2;
  std::size_t blockAt = at + 2 * unpaired;
  std::size_t pairedFrom = Header + (blockAt - Header) % 4;
  std::uint64_t end =
      SoundEnd(LevelLoudness(input, pairedFrom, blockAt, frames, threshold, level, rate), counts, true);
  std::uint64_t keptFrames = std::min<std::uint64_t>(frames, end + counts.keepEnd);
  trailing = static_cast<std::int64_t>(frames - keptFrames);
  return Bytes(input.begin(),
               input.begin() + static_cast<std::ptrdiff_t>(at + 2 * (unpaired + 2 * keptFrames)));
}

void Put32(Bytes& bytes, std::size_t at, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::variant<Trimmed, Rejected> ReferenceTrim(const Bytes& source, std::int32_t threshold,
                                              const CutSetting& cut, const LevelSetting& level) {
  if (std::optional<std::string> mismatch = HeaderMismatch(source)) return Rejected{*mismatch};
  std::uint64_t rate = source[24] | source[25] << 8 | source[26] << 16 | std::uint64_t{source[27]} << 24;
  CutSetting setting = cut;
  if (level.rms || level.base != Base::Given || cut.keepEndFollows) {
    std::size_t frames = source.size() > Header ? (source.size() - Header) / 4 : 0;
    Samples samples = SamplesOf(source, Header, frames);
    threshold = ThresholdFor(samples, rate, level, threshold);
    if (cut.keepEndFollows) setting.keepEndMs = FollowingKeepEndMs(samples, rate, level, threshold);
  }
  CutCounts counts = CountsAt(setting, rate);
  Trimmed trimmed;
  Bytes first = LeadingPass(source, threshold, counts, trimmed.leading, level, rate);
  trimmed.bytes = TrailingPass(first, threshold, counts, trimmed.trailing, level, rate);
  Put32(trimmed.bytes, 4, trimmed.bytes.size() - 8);
  Put32(trimmed.bytes, 40, trimmed.bytes.size() - Header);
  return trimmed;
}

}  // namespace tarvel::fuzz
