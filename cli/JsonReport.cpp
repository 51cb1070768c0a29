#include "JsonReport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace tarvel {

namespace {

// Bytes that cannot be decoded stand as these code points until the JSON text is made: the private use
// code points U+10FE80 to U+10FEFF, one for each byte from 0x80 to 0xFF. Their own UTF-8 in a name is
// taken as undecodable, byte by byte, so that no name can be mistaken for another.
constexpr char32_t EscapeBase = 0x10FE00;
constexpr unsigned char EscapeLead = 0xF4;  // the first byte of each of them in UTF-8

// The length of the valid UTF-8 sequence at `at`, or 0 when the byte there does not begin one.
std::size_t SequenceLength(const std::string& text, std::size_t at, char32_t& codePoint) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length == 0 || at + length > text.size()) return 0;
  codePoint = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  constexpr char32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool overlong = codePoint < Smallest[length];
  bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
  return overlong || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

bool IsEscapeCodePoint(char32_t codePoint) {
  return codePoint >= EscapeBase + 0x80 && codePoint <= EscapeBase + 0xFF;
}

void AppendEscapeCodePoint(std::string& out, unsigned char byte) {
  char32_t codePoint = EscapeBase + byte;
  out += static_cast<char>(0xF0 | (codePoint >> 18));
  out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

// Turns each stand-in code point of the JSON text into its surrogate escape. Most lines hold none, and are
// passed on as they are.
std::string WithSurrogateEscapes(std::string json) {
  if (json.find(static_cast<char>(EscapeLead)) == std::string::npos) return json;
  std::string out;
  out.reserve(json.size());
  for (std::size_t at = 0; at < json.size();) {
    char32_t codePoint = 0;
    bool lead = static_cast<unsigned char>(json[at]) == EscapeLead;
    if (lead && SequenceLength(json, at, codePoint) == 4 && IsEscapeCodePoint(codePoint)) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x",
                    static_cast<unsigned>(0xDC00 + (codePoint - EscapeBase)));
      out += escape;
      at += 4;
    } else {
      out += json[at++];
    }
  }
  return out;
}

// The fields of a line, whose room is taken at once: the object's list of fields would otherwise grow
// four times a line.
constexpr std::size_t FieldCount = 13;

nlohmann::ordered_json TextOrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(LosslessText(text));
}

nlohmann::ordered_json CountOrNull(bool planned, std::uint64_t count) {
  return planned ? nlohmann::ordered_json(count) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json DecibelsOrNull(std::optional<double> level) {
  std::optional<double> decibels = LevelInDecibels(level);
  if (!decibels || !std::isfinite(*decibels)) return nullptr;
  return std::round(*decibels * 100) / 100;
}

// The threshold of a planned file; its levels in dBFS where it followed them; the level and the back-off
// where the automatic threshold chose them; the margin after the sound where it followed the take.
void AddThreshold(nlohmann::ordered_json& line, const FileThreshold& threshold) {
  line["threshold"] = threshold.threshold;
  if (threshold.followsFile) {
    line["peak_db"] = DecibelsOrNull(threshold.peakLevel);
    line["floor_db"] = DecibelsOrNull(threshold.floorLevel);
    if (threshold.levelChosen) line["level"] = LevelName(threshold.level);
    if (threshold.backOffChosen) line["back_off_db"] = threshold.backOffDb;
  }
  if (threshold.endMarginMs) line["keep_end_ms"] = *threshold.endMarginMs;
}

}  // namespace

std::string LosslessText(const std::string& bytes) {
  auto ascii = [](char byte) { return static_cast<unsigned char>(byte) < 0x80; };
  if (std::all_of(bytes.begin(), bytes.end(), ascii)) return bytes;
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t codePoint = 0;
    std::size_t length = SequenceLength(bytes, at, codePoint);
    if (length > 0 && !IsEscapeCodePoint(codePoint)) {
      out.append(bytes, at, length);
      at += length;
    } else {
      AppendEscapeCodePoint(out, static_cast<unsigned char>(bytes[at++]));
    }
  }
  return out;
}

std::string JsonLine(const FileReport& report) {
  // An ordered object keeps the fields in the order documented, which a reader can rely on in a diff.
  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line.get_ref<nlohmann::ordered_json::object_t&>().reserve(FieldCount);
  line["file"] = TextOrNull(report.file);
  line["output"] = TextOrNull(report.output);
  line["status"] = StatusName(report.status);
  line["leading_frames"] = CountOrNull(report.planned, report.leadingFrames);
  line["trailing_frames"] = CountOrNull(report.planned, report.trailingFrames);
  line["frames_kept"] = CountOrNull(report.planned, report.framesKept);
  line["reason"] = TextOrNull(report.reason);
  if (report.planned) AddThreshold(line, report.threshold);
  return WithSurrogateEscapes(line.dump());
}

}  // namespace tarvel
