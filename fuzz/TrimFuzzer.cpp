// Feeds arbitrary bytes to a batch of one file and checks what it makes of them: no crash, no sanitizer
// report, no error in a folder of its own; a rejection as its one log line; a result whose header and
// frames come from the source, exactly as the plain reference of its layout rules works them out.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "BatchConversion.h"
#include "BatchWindow.h"
#include "FuzzSetting.h"
#include "ReferenceAnyWav.h"
#include "ReferenceFlac.h"
#include "ReferenceTrim.h"
#include "StructuredSource.h"
#include "TarvelError.h"
#include "WavLayout.h"

namespace {

using tarvel::fuzz::Bytes;

// The first byte of an input picks the threshold, whether the result replaces its source, the layout
// rules, whether a second byte sets the cut's durations and whether the rest of the input is the source
// or describes it. Without
// that byte every duration is 0, so every input made before the durations existed still checks that the
// cut falls exactly at the first and the last loud frame. A further byte sets the level and the
// threshold's base in the same way; without it, the peak and the threshold as given.
constexpr std::int32_t Thresholds[] = {0, 1, 100, 1000, 32766, 32767, 32768, -1};

const std::string SourceName = "take.wav";
const std::string Rejection = " (Error removing leading silence)";
const std::set<std::string> RejectionMessages = {
    "No \"RIFF\" identifier",
    "No \"WAVE\" identifier",
    "No \"fmt \" identifier",
    "No PCM format",
    "Not stereo format",
    "Number of bytes/sample incorrect",
    "Number of bits/sample incorrect",
    "No \"data\" identifier",
    "File too large",
};
const std::set<std::string> AnyWavRejectionMessages = {
    "No \"RIFF\" identifier",    "No \"WAVE\" identifier",    "No \"AIFF\" identifier", "No \"fmt \" chunk",
    "No \"data\" chunk",         "No \"ds64\" chunk",         "No \"COMM\" chunk",      "No \"SSND\" chunk",
    "Not a PCM or float format", "Unsupported sample format", "File too large",
};

// A source whose file ends inside the data size field is the shortest that can be accepted.
constexpr std::size_t ShortestAccepted = tarvel::DataSizeOffset;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", why.c_str());
  std::abort();
}

void Check(bool holds, const std::string& why) {
  if (!holds) Fail(why);
}

class FuzzWindow final : public tarvel::BatchWindow {
 public:
  FuzzWindow(std::string source, std::int32_t threshold, const tarvel::CutDurations& durations,
             const tarvel::CutOptions& options, bool createNewFiles, bool acceptAnyWav)
      : source_(std::move(source)),
        threshold_(threshold),
        durations_(durations),
        options_(options),
        createNewFiles_(createNewFiles),
        acceptAnyWav_(acceptAnyWav) {}

  std::optional<std::vector<std::string>> ChooseFiles() override { return std::vector<std::string>{source_}; }
  std::int32_t ReadSilenceThreshold() override { return threshold_; }
  tarvel::CutDurations ReadCutDurations() override { return durations_; }
  tarvel::CutOptions ReadCutOptions() override { return options_; }
  bool ReadCreateNewFiles() override { return createNewFiles_; }
  bool ReadAcceptAnyWav() override { return acceptAnyWav_; }
  void ShowProgress() override {}
  void SetProgress(int) override {}
  void HideProgress() override {}
  void AddToLog(const std::string& line) override { log.push_back(line); }
  void RepaintLog() override {}

  std::vector<std::string> log;

 private:
  std::string source_;
  std::int32_t threshold_;
  tarvel::CutDurations durations_;
  tarvel::CutOptions options_;
  bool createNewFiles_;
  bool acceptAnyWav_;
};

// The folder of every batch, made once under TMPDIR and emptied before each input.
class FuzzFolder {
 public:
  FuzzFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fail("cannot make a folder for the batches");
    path_ = pattern;
  }
  ~FuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void Empty() const {
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      std::filesystem::remove_all(entry.path());
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.insert(entry.path().filename());
    return names;
  }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) Fail("cannot write " + path);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) Fail("cannot read " + path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    Fail("cannot read " + path);
  }
  return bytes;
}

std::uint32_t Field32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | bytes[at + i];
  return value;
}

bool SameRange(const Bytes& a, std::size_t from, std::size_t to, const Bytes& b) {
  return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                    a.begin() + static_cast<std::ptrdiff_t>(to),
                    b.begin() + static_cast<std::ptrdiff_t>(from));
}

void CheckRejected(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                   const std::set<std::string>& messages, const tarvel::fuzz::Rejected& expected) {
  Check(log.size() == 1, "a rejection must log exactly one line");
  const std::string& line = log[0];
  std::string prefix = "'" + SourceName + "': ";
  Check(line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + Rejection.size() &&
            line.compare(line.size() - Rejection.size(), Rejection.size(), Rejection) == 0,
        "not a rejection line: " + line);
  std::string message = line.substr(prefix.size(), line.size() - prefix.size() - Rejection.size());
  Check(messages.count(message) == 1, "unknown rejection: " + message);
  Check(message == expected.message, "rejected with '" + message + "', not '" + expected.message + "'");
  Check(folder.Names() == std::set<std::string>{SourceName}, "a rejection left files behind");
  Check(ReadBytes(folder / SourceName) == source, "a rejected source changed");
}

// The properties every result has, whatever the threshold: true size fields, the source's other header
// bytes, and frames that are one run of the source's data from the first frame not dropped.
void CheckResultShape(const Bytes& source, const Bytes& result, std::int64_t leading, std::int64_t trailing) {
  Check(source.size() >= ShortestAccepted, "accepted a source shorter than its header's checked fields");
  Check(result.size() >= tarvel::HeaderSize, "a result shorter than a header");
  Check(Field32(result, tarvel::RiffSizeOffset) == result.size() - 8, "RIFF size is not the size - 8");
  Check(Field32(result, tarvel::DataSizeOffset) == result.size() - tarvel::HeaderSize,
        "data size is not the size - 44");
  Check(SameRange(result, 0, tarvel::RiffSizeOffset, source) &&
            SameRange(result, tarvel::RiffSizeOffset + 4, tarvel::DataSizeOffset, source),
        "the header differs from the source's outside the size fields");
  std::size_t sourceData = source.size() > tarvel::HeaderSize ? source.size() - tarvel::HeaderSize : 0;
  std::size_t resultData = result.size() - tarvel::HeaderSize;
  std::size_t first = tarvel::HeaderSize + static_cast<std::size_t>(leading) * tarvel::FrameSize;
  std::size_t dropped = static_cast<std::size_t>(leading + trailing) * tarvel::FrameSize;
  Check(leading >= 0 && trailing >= 0 && dropped + resultData <= sourceData,
        "more frames than the source holds");
  Check(sourceData - dropped - resultData < tarvel::FrameSize,
        "more than a part-frame lost besides the counts");
  Check(resultData == 0 || std::equal(result.begin() + tarvel::HeaderSize, result.end(),
                                      source.begin() + static_cast<std::ptrdiff_t>(first)),
        "the frames are not one run of the source's data");
}

void CheckTrimmed(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                  bool createNewFiles, const tarvel::fuzz::Trimmed& expected) {
  static const std::regex Counts(
      "'take\\.wav': Stereo samples removed: (\\d+) \\(leading\\), (\\d+) \\(trailing\\)");
  std::smatch counts;
  Check(log.size() == 2 && std::regex_match(log[0], counts, Counts), "no counts line for a result");
  std::string output = createNewFiles ? "_" + SourceName : SourceName;
  Check(log[1] == "'" + SourceName + "': New file is '" + output + "'", "wrong new-file line: " + log[1]);
  Bytes result = ReadBytes(folder / output);
  CheckResultShape(source, result, std::stoll(counts[1]), std::stoll(counts[2]));
  Check(std::stoll(counts[1]) == expected.leading && std::stoll(counts[2]) == expected.trailing,
        "counts differ from the reference");
  Check(result == expected.bytes, "the result differs from the reference");
  std::set<std::string> names{SourceName, output};
  Check(folder.Names() == names, "working files left behind");
  Check(!createNewFiles || ReadBytes(folder / SourceName) == source, "the source changed");
}

// Where a result first parts from the reference's, for a finding that says where to look.
std::string FirstDifference(const Bytes& result, const Bytes& expected) {
  auto [at, ignored] = std::mismatch(result.begin(), result.end(), expected.begin(), expected.end());
  return "at byte " + std::to_string(at - result.begin()) + " (sizes " + std::to_string(result.size()) +
         ", " + std::to_string(expected.size()) + ")";
}

// A result of the rules that take any PCM file: its counts line for the channels, its one file, and every
// byte, the container's size fields among them, as the reference puts it together.
void CheckAnyWavTrimmed(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                        bool createNewFiles, const tarvel::fuzz::Trimmed& expected) {
  static const std::regex Counts(
      "'take\\.wav': (Stereo samples|Frames) removed: (\\d+) \\(leading\\), (\\d+) \\(trailing\\)");
  std::smatch counts;
  Check(!log.empty() && std::regex_match(log[0], counts, Counts),
        "no counts line for a result: " + (log.empty() ? "" : log[0]));
  Check(log.size() == 2, "a result must log exactly two lines");
  Check((counts[1] == "Stereo samples") == expected.stereo, "the counts line is for the wrong channels");
  std::string output = createNewFiles ? "_" + SourceName : SourceName;
  Check(log[1] == "'" + SourceName + "': New file is '" + output + "'", "wrong new-file line: " + log[1]);
  std::set<std::string> names{SourceName, output};
  Check(folder.Names() == names, "working files left behind");
  Check(!createNewFiles || ReadBytes(folder / SourceName) == source, "the source changed");
  Bytes result = ReadBytes(folder / output);
  Check(std::stoll(counts[2]) == expected.leading && std::stoll(counts[3]) == expected.trailing,
        "counts " + std::string(counts[2]) + ", " + std::string(counts[3]) + " differ from the reference's " +
            std::to_string(expected.leading) + ", " + std::to_string(expected.trailing));
  Check(result == expected.bytes,
        "the result differs from the reference " + FirstDifference(result, expected.bytes));
}

void CheckDefaultRules(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                       std::int32_t threshold, const tarvel::fuzz::CutSetting& cut,
                       const tarvel::fuzz::LevelSetting& level, bool createNewFiles) {
  auto expected = tarvel::fuzz::ReferenceTrim(source, threshold, cut, level);
  if (const auto* rejected = std::get_if<tarvel::fuzz::Rejected>(&expected)) {
    CheckRejected(folder, log, source, RejectionMessages, *rejected);
  } else {
    CheckTrimmed(folder, log, source, createNewFiles, std::get<tarvel::fuzz::Trimmed>(expected));
  }
}

void CheckAnyWavRules(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                      std::int32_t threshold, const tarvel::fuzz::CutSetting& cut,
                      const tarvel::fuzz::LevelSetting& level, bool createNewFiles) {
  auto expected = tarvel::fuzz::ReferenceAnyWav(source, threshold, cut, level);
  if (const auto* rejected = std::get_if<tarvel::fuzz::Rejected>(&expected)) {
    CheckRejected(folder, log, source, AnyWavRejectionMessages, *rejected);
  } else {
    CheckAnyWavTrimmed(folder, log, source, createNewFiles, std::get<tarvel::fuzz::Trimmed>(expected));
  }
}

// A FLAC source under the rules that take any PCM file. A rejection is one of the reader's lines and
// leaves nothing behind; a result is checked against libFLAC's own decoder, which knows nothing of the
// engine: it decodes the result without an error and with its MD5 right, its samples are the source's as
// libFLAC decodes them (without an ID3v1 tag at the end where it must go) from the first to the last frame
// the counts keep, and the counts are where the plain cut of those samples falls.
void CheckFlacRules(const FuzzFolder& folder, const std::vector<std::string>& log, const Bytes& source,
                    std::int32_t threshold, const tarvel::fuzz::CutSetting& cut,
                    const tarvel::fuzz::LevelSetting& level, bool createNewFiles) {
  static const std::set<std::string> FlacRejections = {"Damaged FLAC stream", "No \"RIFF\" identifier",
                                                       "Unsupported sample format"};
  if (log.size() == 1) {
    std::string prefix = "'" + SourceName + "': ";
    std::string message = log[0].size() > prefix.size() + Rejection.size()
                              ? log[0].substr(prefix.size(), log[0].size() - prefix.size() - Rejection.size())
                              : "";
    CheckRejected(folder, log, source, FlacRejections, tarvel::fuzz::Rejected{message});
    return;
  }
  static const std::regex Counts(
      "'take\\.wav': (Stereo samples|Frames) removed: (\\d+) \\(leading\\), (\\d+) \\(trailing\\)");
  std::smatch counts;
  Check(log.size() == 2 && std::regex_match(log[0], counts, Counts), "no counts line for a FLAC result");
  std::string output = createNewFiles ? "_" + SourceName : SourceName;
  Check(log[1] == "'" + SourceName + "': New file is '" + output + "'", "wrong new-file line: " + log[1]);
  Check(folder.Names() == std::set<std::string>{SourceName, output}, "working files left behind");
  Check(!createNewFiles || ReadBytes(folder / SourceName) == source, "the source changed");

  // An ID3v1 tag is 128 bytes at the end that start with "TAG"; FLAC decoders know none, and lose sync on
  // one after the frames. The source is decoded as it is, and where that fails, without such a tag.
  std::optional<tarvel::fuzz::DecodedFlac> decoded = tarvel::fuzz::DecodeWithLibFlac(source, false);
  constexpr std::size_t Id3v1Size = 128;
  if (!decoded && source.size() >= Id3v1Size &&
      std::memcmp(source.data() + source.size() - Id3v1Size, "TAG", 3) == 0) {
    decoded = tarvel::fuzz::DecodeWithLibFlac(Bytes(source.begin(), source.end() - Id3v1Size), false);
  }
  Check(decoded.has_value(), "accepted a stream that libFLAC finds damaged");
  std::optional<tarvel::fuzz::DecodedFlac> result =
      tarvel::fuzz::DecodeWithLibFlac(ReadBytes(folder / output), true);
  Check(result.has_value(), "libFLAC finds the result damaged, or its MD5 wrong");
  std::uint64_t leading = std::stoull(counts[2]);
  std::uint64_t trailing = std::stoull(counts[3]);
  Check(leading + trailing <= decoded->Frames(), "more frames cut than the stream holds");
  // The counts are checked where the level is each sample's peak against the given threshold; under the
  // other levels the result is still checked to hold the samples the counts keep.
  bool plainPeak = !level.rms && level.base == tarvel::fuzz::Base::Given;
  tarvel::fuzz::FlacCut expected = plainPeak ? tarvel::fuzz::ReferenceFlacCut(*decoded, threshold, cut)
                                             : tarvel::fuzz::FlacCut{leading, trailing};
  Check(leading == expected.leading && trailing == expected.trailing,
        "counts " + std::string(counts[2]) + ", " + std::string(counts[3]) + " differ from the reference's " +
            std::to_string(expected.leading) + ", " + std::to_string(expected.trailing));
  std::uint64_t channels = decoded->channels;
  std::vector<std::int32_t> kept(decoded->samples.begin() + static_cast<std::ptrdiff_t>(leading * channels),
                                 decoded->samples.end() - static_cast<std::ptrdiff_t>(trailing * channels));
  Check(result->samples == kept, "the result's samples are not the source's kept samples");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FuzzFolder folder;
  std::uint8_t setting = size > 0 ? data[0] : 0;
  bool cutByteGiven = (setting & tarvel::fuzz::CutBit) != 0;
  bool levelByteGiven = (setting & tarvel::fuzz::LevelBit) != 0;
  std::size_t settingBytes = 1 + (cutByteGiven ? 1 : 0) + (levelByteGiven ? 1 : 0);
  std::uint8_t cutByte = cutByteGiven && size > 1 ? data[1] : 0;
  std::size_t levelAt = cutByteGiven ? 2 : 1;
  std::uint8_t levelByte = levelByteGiven && size > levelAt ? data[levelAt] : 0;
  tarvel::fuzz::LevelSetting level{tarvel::fuzz::WindowMsOf(levelByte) != 0,
                                   tarvel::fuzz::WindowMsOf(levelByte),
                                   static_cast<tarvel::fuzz::Base>(tarvel::fuzz::BaseOf(levelByte)),
                                   tarvel::fuzz::RelativeDbOf(levelByte)};
  tarvel::CutOptions options;
  if (level.rms) options.level = tarvel::LevelRule{tarvel::LevelMeasure::Rms, level.windowMs};
  constexpr tarvel::ThresholdBase Bases[] = {tarvel::ThresholdBase::Given, tarvel::ThresholdBase::BelowPeak,
                                             tarvel::ThresholdBase::AboveFloor, tarvel::ThresholdBase::Auto};
  options.threshold = {Bases[tarvel::fuzz::BaseOf(levelByte)], level.decibels};
  if (level.base == tarvel::fuzz::Base::Auto && !level.rms) {
    level.rms = true;  // the automatic threshold's own measure, where none is given
    level.windowMs = 20;
  }
  tarvel::fuzz::CutSetting cut{tarvel::fuzz::KeepStartMsOf(cutByte), tarvel::fuzz::KeepEndMsOf(cutByte),
                               tarvel::fuzz::MinSoundMsOf(cutByte),
                               tarvel::fuzz::EndMarginFollowsOf(cutByte)};
  options.endMarginFollows = cut.keepEndFollows;
  const std::uint8_t* rest = data + std::min(size, settingBytes);
  Bytes source = (setting & tarvel::fuzz::StructuredBit) != 0
                     ? tarvel::fuzz::StructuredSource(rest, static_cast<std::size_t>(data + size - rest))
                     : Bytes(rest, data + size);
  std::int32_t threshold = Thresholds[setting & tarvel::fuzz::ThresholdBits];
  bool createNewFiles = (setting & tarvel::fuzz::ReplaceBit) == 0;
  bool acceptAnyWav = (setting & tarvel::fuzz::AnyWavBit) != 0;

  folder.Empty();
  WriteBytes(folder / SourceName, source);
  FuzzWindow window(folder / SourceName, threshold, {cut.keepStartMs, cut.keepEndMs, cut.minSoundMs}, options,
                    createNewFiles, acceptAnyWav);
  try {
    tarvel::RunBatch(window);
  } catch (const tarvel::TarvelError& error) {
    Fail(std::string("the batch ended with an error: ") + error.what());
  }

  if (acceptAnyWav && (tarvel::fuzz::LooksLikeFlac(source) || tarvel::fuzz::IsOggFlacStream(source))) {
    if (tarvel::fuzz::LooksLikeFlac(source)) {
      CheckFlacRules(folder, window.log, source, threshold, cut, level, createNewFiles);
    } else {
      CheckRejected(folder, window.log, source, {"Unsupported container"},
                    tarvel::fuzz::Rejected{"Unsupported container"});
    }
  } else if (acceptAnyWav) {
    CheckAnyWavRules(folder, window.log, source, threshold, cut, level, createNewFiles);
  } else {
    CheckDefaultRules(folder, window.log, source, threshold, cut, level, createNewFiles);
  }
  return 0;
}
