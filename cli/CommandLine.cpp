/*
 * Turns tarvel-cli's argument list into a CommandLine or a UsageError, and holds the usage text
 * that --help prints. ParseCommandLine hands the arguments to an ArgumentReader, which walks them
 * once. Plain arguments, and everything after "--", become files. Long and short options are
 * looked up in the Options table and passed with their value to ApplyOption, which parses each
 * value by its own rule and writes it into the CommandLine. The durations are the exception: they
 * gather in a GivenDurations until the walk ends, so that a margin for one end wins over -k
 * whatever the order. After the walk, --help and --version return at once; otherwise the durations
 * are resolved and CheckCombination rejects options that cannot go together.
 */
#include "CommandLine.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include "Decibels.h"

namespace tarvel {

// Also the source of the manual page, which help2man makes from it: options are listed as "  -x, --name"
// and the sections are headed by a line ending in ":".
const char* const UsageText =
    "Usage: tarvel-cli [OPTION]... [--] FILE...\n"
    "Cuts the silence from the start and the end of 16-bit stereo PCM WAV files.\n"
    "\n"
    "Each FILE is trimmed into a new file beside it, named with a leading underscore, or\n"
    "in its place. Every frame from the first loud one to the last is kept byte for byte.\n"
    "Two lines are printed for each file converted, one for each file rejected.\n"
    "With -R, a file _NAME found beside NAME is the result of an earlier run and is\n"
    "skipped (unless -o or -r is given). In --json output, each byte of a name that is\n"
    "not UTF-8 is written as the escape \\udc80 to \\udcff. Runs that meet at one folder\n"
    "take turns.\n"
    "\n"
    "Options:\n"
    "  -t, --threshold=N  a frame is silent when each of its samples lies within -N to N\n"
    "                     (a whole number from 0 to 32768; default 0), or within a level\n"
    "                     in dB below full scale, such as -50dB (0dB is 32768); or one\n"
    "                     that follows each file: peak-NdB, N dB below its loudest level\n"
    "                     (which reads the whole file), floor+NdB, N dB above its noise\n"
    "                     floor (measured on its first and last 3 seconds), or auto, the\n"
    "                     rule for a batch of unknown takes (--level=rms unless given, and\n"
    "                     the higher of 4 dB above the floor and 33 dB below the peak)\n"
    "      --level=MEASURE  how a frame's level is measured: peak (the default: each\n"
    "                     sample), or rms[:MS], each channel's standard deviation over a\n"
    "                     window of MS milliseconds around the frame (1 to 1000, default\n"
    "                     20), which a DC offset does not reach\n"
    "  -k, --keep=MS      keep up to MS milliseconds of the silence before and after the\n"
    "                     sound (default 0: cut at the first and the last loud frame)\n"
    "      --keep-start=MS  the silence kept before the sound, in place of -k's\n"
    "      --keep-end=MS  the silence kept after the sound, in place of -k's; auto:\n"
    "                     150 ms, and 8 ms more for each dB by which the threshold lies\n"
    "                     less than 30 dB below the loudest level of the file's first\n"
    "                     and last 10 s (up to 390 ms), so that the decay of a word that\n"
    "                     sinks into loud noise is kept\n"
    "  -m, --min-sound=MS  take bursts of loud frames shorter than MS milliseconds before\n"
    "                     and after the sound for clicks, and cut them with the silence\n"
    "                     (default 0: every loud frame is sound); a burst goes on while\n"
    "                     its loud frames lie at most 20 ms apart\n"
    "      --back-off=DB  move each cut on into the silence over the frames whose level\n"
    "                     lies above the threshold less DB dB (0 to 60, default 0), so\n"
    "                     that a soft onset or a decay is kept whole\n"
    "      --zero-cross   move each cut on into the silence, by at most 10 ms, to the\n"
    "                     nearest frame where every channel crosses zero\n"
    "      --only=END     cut only at the start or only at the end (END is start or end)\n"
    "  -r, --replace      replace each file by its trimmed form, keeping its owner and\n"
    "                     group where it may, its permissions, extended attributes and\n"
    "                     ACL (default: write the trimmed form beside it, as _NAME)\n"
    "  -p, --preserve     give each result its source's times of access and modification,\n"
    "                     and its owner and group where it may\n"
    "  -a, --any-wav, --any  take any uncompressed recording: WAV, RF64 and BW64, Wave64,\n"
    "                     AIFF and AIFF-C, of any number of channels, 8 to 32-bit integer,\n"
    "                     32 and 64-bit float or G.711 samples, other chunks before and\n"
    "                     after the audio kept, and sample positions moved with the cut;\n"
    "                     and native FLAC (.flac), whose frames the cut does not touch\n"
    "                     are copied as they are\n"
    "      --reflink[=WHEN]  with -a, let each result share the blocks of its source's\n"
    "                     kept audio on a file system that can (XFS, btrfs), by a pad\n"
    "                     chunk of at most 4 KiB in front of the audio: WHEN is auto (the\n"
    "                     default: where the file system can), always (a file whose blocks\n"
    "                     cannot be shared fails) or never (no pad, the blocks copied)\n"
    "  -n, --dry-run      print what would be done, creating, changing and deleting\n"
    "                     nothing\n"
    "  -R, --recursive    convert the WAV files in each FILE that is a folder and in the\n"
    "                     folders below it (*.wav, *.wave, *.bwf, *.rf64, *.w64, *.aif,\n"
    "                     *.aiff, *.aifc, and with -a *.flac, in any case), skipping names\n"
    "                     that begin with \".\" and not following links to folders\n"
    "  -o, --output-dir=DIR  write each result under DIR with the source's own name,\n"
    "                     a file found in a folder FILE at its place below that folder\n"
    "      --files-from=LIST  also convert the files named in LIST, one a line\n"
    "                     (\"-\" for standard input); under -o each keeps its path\n"
    "                     below the base folder, and a name outside it is rejected\n"
    "      --base=DIR     the base folder of the names in LIST (default: the current\n"
    "                     folder), compared by the text of the absolute paths\n"
    "  -0, --null         the names in LIST end with a NUL byte instead of a newline\n"
    "  -u, --update       skip each file whose result exists and is not older than it\n"
    "      --keep-going   let an error that would end the batch (a file that cannot be\n"
    "                     opened, created, read or written) fail only its file\n"
    "      --json         print one JSON object a line for each file instead of the\n"
    "                     log lines\n"
    "      --progress     show the progress on standard error even when it is not a\n"
    "                     terminal\n"
    "      --no-progress  show no progress, not even on a terminal\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and exit\n"
    "      --             end the options, so that a FILE may begin with \"-\"\n"
    "\n"
    "Every duration is a whole number of milliseconds from 0 to 60000, counted in frames\n"
    "at the file's own rate; nothing between the start and the end of the sound is ever\n"
    "cut. For example, tarvel-cli -t -50dB -k 200 -m 30 take.wav cuts what lies below\n"
    "-50 dB at each end, skips clicks shorter than 30 ms in it, and keeps 200 ms of the\n"
    "silence before and after the sound. The rules apply in this order: the level, the\n"
    "threshold, -m, --back-off, -k, --zero-cross, --only. For a batch of spoken takes,\n"
    "tarvel-cli -t auto -m 25 --keep-start=100 --keep-end=auto take.wav ... fits each\n"
    "file's own background.\n"
    "\n"
    "Exit status:\n"
    "  0  every file was converted\n"
    "  1  an error ended the batch; the files before it are converted (with\n"
    "     --keep-going: an error failed a file, and the others were done)\n"
    "  2  the command line was wrong\n"
    "  3  some files were rejected, the others converted\n";

namespace {

// The highest threshold that a whole number may give; ParseWholeNumber rejects anything above it,
// so "32769" is a usage error.
constexpr std::int32_t MaxThreshold = 32768;
// The bound of every duration option (-k, --keep-start, --keep-end, -m), checked in ParseDuration.
constexpr std::uint32_t MaxDurationMs = 60000;

// The value of --keep-end that makes the margin after the sound follow each take.
const std::string FollowingMarginValue = "auto";

// The letter of an option that has only a long name: a character that no short option can spell.
constexpr char KeepStartOption = 1;
constexpr char KeepEndOption = 2;
constexpr char FilesFromOption = 3;
constexpr char JsonOption = 4;
constexpr char ProgressOption = 5;
constexpr char NoProgressOption = 6;
constexpr char ReflinkOption = 7;
constexpr char BaseOption = 8;
constexpr char KeepGoingOption = 9;
constexpr char LevelOption = 10;
constexpr char BackOffOption = 11;
constexpr char ZeroCrossOption = 12;
constexpr char OnlyOption = 13;

// One row of the option table: the letter that ApplyOption switches on, the long name matched
// after "--", and whether a value follows. Long-only options carry a letter from 1 to 13, which
// FindOption(char) refuses, so they cannot be reached as short options.
struct Option {
  char letter;
  std::string_view name;
  bool takesValue;
  std::string_view valueAlone = {};  // the value of a long option given without "=value", where it may be
};

// The lookup table for both spellings. Two rows share 'a', so "--any" and "--any-wav" reach the
// same case; a lookup by letter stops at the first row with that letter, and both rows take no
// value. Only --reflink has a valueAlone, so "--reflink" alone means "--reflink=auto", while
// "--reflink always" leaves "always" as a file.
constexpr Option Options[] = {
    {'t', "threshold", true},
    {'k', "keep", true},
    {KeepStartOption, "keep-start", true},
    {KeepEndOption, "keep-end", true},
    {'m', "min-sound", true},
    {'r', "replace", false},
    {'p', "preserve", false},
    {'a', "any-wav", false},
    {'a', "any", false},
    {'n', "dry-run", false},
    {'h', "help", false},
    {'V', "version", false},
    {'R', "recursive", false},
    {'o', "output-dir", true},
    {FilesFromOption, "files-from", true},
    {'0', "null", false},
    {JsonOption, "json", false},
    {ProgressOption, "progress", false},
    {NoProgressOption, "no-progress", false},
    {ReflinkOption, "reflink", true, "auto"},
    {BaseOption, "base", true},
    {'u', "update", false},
    {KeepGoingOption, "keep-going", false},
    {LevelOption, "level", true},
    {BackOffOption, "back-off", true},
    {ZeroCrossOption, "zero-cross", false},
    {OnlyOption, "only", true},
};

const Option* FindOption(char letter) {
  // Anything that is not an ASCII letter or digit is refused before the search, so "-" followed by
  // a control byte cannot match a long-only option's letter.
  if (std::isalnum(static_cast<unsigned char>(letter)) == 0) return nullptr;
  auto found = std::find_if(std::begin(Options), std::end(Options),
                            [letter](const Option& option) { return option.letter == letter; });
  return found == std::end(Options) ? nullptr : found;
}

const Option* FindOption(std::string_view name) {
  // Matches the whole name exactly; an abbreviation such as "--thresh", or an empty name from
  // "--=x", finds nothing and is reported as unknown.
  auto found = std::find_if(std::begin(Options), std::end(Options),
                            [name](const Option& option) { return option.name == name; });
  return found == std::end(Options) ? nullptr : found;
}

bool IsDigits(std::string_view text) {
  // An empty text counts as not digits, so "" and a lone sign are rejected by every caller.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Parses an unsigned decimal of digits only, no larger than most. IsDigits comes first and keeps
// out a sign, which from_chars would accept for a signed Number such as the threshold. An overflow
// of Number makes from_chars report an error, so it fails too. When only the bound fails, number
// has already been written.
template <typename Number>
bool ParseWholeNumber(std::string_view text, Number most, Number& number) {
  if (!IsDigits(text)) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() && number <= most;
}

// The unit of a level, in any letter case, or nothing when the text does not end in one.
std::optional<std::string_view> LevelNumber(std::string_view text) {
  // Tries both suffixes against the lower-cased end of text; the units are written in lower case,
  // so "-50dB", "-50DB" and "-50dBFS" all give "-50". Whatever comes before the suffix is returned
  // unchecked and may be empty.
  for (std::string_view unit : {"dbfs", "db"}) {
    if (text.size() < unit.size()) continue;
    std::string_view tail = text.substr(text.size() - unit.size());
    if (std::equal(tail.begin(), tail.end(), unit.begin(),
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
      return text.substr(0, text.size() - unit.size());
    }
  }
  return std::nullopt;
}

// A decimal number without a sign, "50" or "50.5".
bool ParseDecimal(std::string_view number, double& value) {
  // Splits at the first '.': "50.5" gives whole "50" and fraction "5", and "50" gives fraction
  // "0". Both parts must be digits, so ".5", "5." and "1.2.3" fail, the last because its fraction
  // "2.3" holds a dot. Only then does from_chars read the full text as a double.
  std::string_view whole = number.substr(0, number.find('.'));
  std::string_view fraction = whole.size() < number.size() ? number.substr(whole.size() + 1) : "0";
  if (!IsDigits(whole) || !IsDigits(fraction)) return false;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  return error == std::errc() && end == number.data() + number.size();
}

// A level in dB is a decimal number, "-50" or "-50.5", of 0 or below.
bool ParseLevel(std::string_view number, std::int32_t& threshold) {
  // Removes one leading '-' so that ParseDecimal, which allows no sign, can read the rest. "-50.5"
  // gives -50.5, "50" is positive and rejected, and "-0" and "0" both give 0. The conversion to a
  // sample threshold is left to ThresholdAtLevel, and threshold is written only on success.
  bool negative = !number.empty() && number.front() == '-';
  if (negative) number.remove_prefix(1);
  double level = 0;
  if (!ParseDecimal(number, level)) return false;
  if (negative) level = -level;
  if (level > 0) return false;
  threshold = ThresholdAtLevel(level);
  return true;
}

// The most by which a threshold may lie from the file's loudest level or its floor.
constexpr double MaxRelativeDb = 200;

// "peak-30dB" and "floor+12dB": N decibels, with decimals, below the loudest level or above the floor.
std::optional<UsageError> ParseRelativeThreshold(std::string_view value, std::string_view base,
                                                 ThresholdBase kind, ThresholdRule& rule) {
  // value begins with base, so rest is what follows it: "peak-30dB" gives rest "30dB", number "30"
  // and a rule of 30 dB below the peak. The unit is required, so "peak-30" fails. ParseDecimal
  // allows no sign, so "floor+-3dB" fails as well.
  std::string_view rest = value.substr(base.size());
  std::optional<std::string_view> number = LevelNumber(rest);
  double decibels = 0;
  if (!number || !ParseDecimal(*number, decibels) || decibels > MaxRelativeDb) {
    return UsageError{"a threshold " + std::string(base) + "N must give N in dB from 0 to 200, such as " +
                      std::string(base) + (kind == ThresholdBase::BelowPeak ? "30dB" : "12dB") + ", not '" +
                      std::string(value) + "'"};
  }
  rule = {kind, decibels};
  return std::nullopt;
}

// Tries the spellings in a fixed order: "auto", the "peak-" and "floor+" prefixes, a value ending
// in dB, then a whole number. rule is reset first, so a later plain -t replaces an earlier
// relative or automatic one. threshold changes only when a sample or dB threshold parses.
std::optional<UsageError> ParseThreshold(const std::string& value, std::int32_t& threshold,
                                         ThresholdRule& rule) {
  rule = {};
  if (value == "auto") {
    rule.base = ThresholdBase::Auto;
    return std::nullopt;
  }
  if (value.rfind("peak-", 0) == 0)
    return ParseRelativeThreshold(value, "peak-", ThresholdBase::BelowPeak, rule);
  if (value.rfind("floor+", 0) == 0)
    return ParseRelativeThreshold(value, "floor+", ThresholdBase::AboveFloor, rule);
  // Reached by "-50dB" but also by "12dB" or "peak50dB"; both of these fail ParseLevel and get the
  // dB message rather than the whole-number one.
  if (std::optional<std::string_view> level = LevelNumber(value)) {
    if (ParseLevel(*level, threshold)) return std::nullopt;
    return UsageError{"a threshold in dB must be a level of 0 or below, such as -50dB, not '" + value + "'"};
  }
  // Only plain digits succeed here, so "-50" without a unit is refused with this message: a
  // negative number is read as a level only with its unit.
  if (ParseWholeNumber(value, MaxThreshold, threshold)) return std::nullopt;
  return UsageError{"the threshold must be a whole number from 0 to 32768, not '" + value + "'"};
}

// spelling is the option as the user wrote it, "-k" or "--keep", so the message names that form.
// On failure duration is left untouched, keeping any earlier value of the same option.
std::optional<UsageError> ParseDuration(const std::string& spelling, const std::string& value,
                                        std::optional<std::uint32_t>& duration) {
  std::uint32_t ms = 0;
  if (!ParseWholeNumber(value, MaxDurationMs, ms)) {
    return UsageError{spelling + " must be a whole number of milliseconds from 0 to 60000, not '" + value +
                      "'"};
  }
  duration = ms;
  return std::nullopt;
}

// "peak", "rms" or "rms:MS".
std::optional<UsageError> ParseLevelRule(const std::string& value, CutOptions& options) {
  // level starts from its defaults, so each --level replaces an earlier one whole, and "peak"
  // stores a default LevelRule. "rms" alone keeps the default window, and "rms:20" parses the
  // digits after the colon up to MaxWindowMs and refuses 0. "rms:" leaves an empty number and
  // fails; "rmsx" matches neither prefix and falls to the second message.
  LevelRule level;
  if (value == "rms" || value.rfind("rms:", 0) == 0) {
    level.measure = LevelMeasure::Rms;
    if (value.size() > 3 &&
        (!ParseWholeNumber(std::string_view(value).substr(4), MaxWindowMs, level.windowMs) ||
         level.windowMs == 0)) {
      return UsageError{"--level=rms:MS must give MS from 1 to 1000, not '" + value + "'"};
    }
  } else if (value != "peak") {
    return UsageError{"--level must be peak, rms or rms:MS, not '" + value + "'"};
  }
  options.level = level;
  return std::nullopt;
}

std::optional<UsageError> ParseBackOff(const std::string& value, CutOptions& options) {
  // Uses the same unsigned decimal as a dB level, bounded by MaxBackOffDb: "0" and "12.5" are
  // accepted, "-3" is not.
  double decibels = 0;
  if (!ParseDecimal(value, decibels) || decibels > MaxBackOffDb) {
    return UsageError{"--back-off must be a number of dB from 0 to 60, not '" + value + "'"};
  }
  options.backOffDb = decibels;
  return std::nullopt;
}

std::optional<UsageError> ParseOnly(const std::string& value, CutOptions& options) {
  // Each call sets ends outright, so "--only=start --only=end" leaves only the end cut.
  if (value == "start") {
    options.ends = CutEnds::StartOnly;
  } else if (value == "end") {
    options.ends = CutEnds::EndOnly;
  } else {
    return UsageError{"--only must be start or end, not '" + value + "'"};
  }
  return std::nullopt;
}

std::optional<UsageError> ParseReflink(const std::string& value, CommandLine& line) {
  // Matches the exact text, letter case included: "Always" is refused.
  constexpr std::pair<std::string_view, Reflink> Settings[] = {
      {"auto", Reflink::Auto}, {"always", Reflink::Always}, {"never", Reflink::Never}};
  for (const auto& [name, setting] : Settings) {
    if (value == name) {
      line.reflink = setting;
      return std::nullopt;
    }
  }
  return UsageError{"--reflink must be auto, always or never, not '" + value + "'"};
}

// The durations as given; a margin for one end wins over -k's, whatever their order. The end's margin may
// follow each take instead (`--keep-end=auto`); the last --keep-end given holds.
struct GivenDurations {
  // Each field stays empty until its option is given, which lets Resolved tell "not given" from an
  // explicit 0.
  std::optional<std::uint32_t> keep;
  std::optional<std::uint32_t> keepStart;
  std::optional<std::uint32_t> keepEnd;
  std::optional<std::uint32_t> minSound;
  // Set by --keep-end=auto and cleared again by a numeric --keep-end given after it.
  bool keepEndFollows = false;

  CutDurations Resolved() const {
    // The margin for each end falls back to -k, then to 0. For example, "-k 200 --keep-start=50"
    // gives 50 ms before, 200 ms after and minSound 0. With --keep-end=auto, keepEnd is empty, so
    // the end margin passed on is -k's value or 0, and endMarginFollows marks the end margin as
    // following the take.
    return {keepStart.value_or(keep.value_or(0)), keepEnd.value_or(keep.value_or(0)), minSound.value_or(0)};
  }
};

// Returns an error for a bad value; options without a value are called with "" and ignore it.
// Repeating an option simply overwrites its field, so the last one given holds, as between
// --progress and --no-progress.
std::optional<UsageError> ApplyOption(const Option& option, const std::string& spelling,
                                      const std::string& value, CommandLine& line,
                                      GivenDurations& durations) {
  switch (option.letter) {
    case 't':
      return ParseThreshold(value, line.silenceThreshold, line.cutOptions.threshold);
    case LevelOption:
      return ParseLevelRule(value, line.cutOptions);
    case BackOffOption:
      return ParseBackOff(value, line.cutOptions);
    case ZeroCrossOption:
      line.cutOptions.zeroCross = true;
      break;
    case OnlyOption:
      return ParseOnly(value, line.cutOptions);
    case 'k':
      return ParseDuration(spelling, value, durations.keep);
    case KeepStartOption:
      return ParseDuration(spelling, value, durations.keepStart);
    case KeepEndOption:
      // "auto" clears any numeric end margin given before it; any other value first turns
      // following off again and is then parsed.
      durations.keepEndFollows = value == FollowingMarginValue;
      if (durations.keepEndFollows) {
        durations.keepEnd.reset();
        break;
      }
      // ParseDuration's own message is replaced by one that also names auto.
      if (ParseDuration(spelling, value, durations.keepEnd)) {
        return UsageError{spelling +
                          " must be auto or a whole number of milliseconds from 0 to 60000, not '" + value +
                          "'"};
      }
      break;
    case 'm':
      return ParseDuration(spelling, value, durations.minSound);
    case ReflinkOption:
      // Marked as given before the value is checked, so CheckCombination asks for -a even when the
      // value is "never" or the "auto" of a bare --reflink.
      line.reflinkGiven = true;
      return ParseReflink(value, line);
    case 'r':
      // -r is stored as not creating new files, which is the field that CheckCombination tests
      // against -o and -u.
      line.createNewFiles = false;
      break;
    case 'p':
      line.preserve = true;
      break;
    case 'a':
      line.acceptAnyWav = true;
      break;
    case 'n':
      line.dryRun = true;
      break;
    case 'h':
      line.help = true;
      break;
    case 'V':
      line.version = true;
      break;
    case 'R':
      line.recursive = true;
      break;
    case 'o':
      // An empty folder is refused here because an empty outputFolder is what CheckCombination
      // reads as no -o given.
      if (value.empty()) return UsageError{"the output folder must not be empty"};
      line.outputFolder = value;
      break;
    case FilesFromOption:
      if (value.empty())
        return UsageError{"the list of files must not be empty (\"-\" reads standard input)"};
      line.filesFrom = value;
      break;
    case '0':
      line.nullSeparated = true;
      break;
    case BaseOption:
      if (value.empty()) return UsageError{"the base folder must not be empty"};
      line.base = value;
      break;
    case 'u':
      line.update = true;
      break;
    case KeepGoingOption:
      line.keepGoing = true;
      break;
    case JsonOption:
      line.json = true;
      break;
    case ProgressOption:
      line.progress = true;
      break;
    case NoProgressOption:
      line.progress = false;
      break;
  }
  return std::nullopt;
}

// What each option alone accepts, but not with the others given.
std::variant<CommandLine, UsageError> CheckCombination(const CommandLine& line) {
  // Files may come from --files-from alone. Each later rule pairs an option with one it needs or
  // conflicts with, and only the first broken rule is reported.
  if (line.files.empty() && !line.filesFrom) return UsageError{"no file given"};
  if (!line.outputFolder.empty() && !line.createNewFiles) {
    return UsageError{"--output-dir and --replace cannot be used together"};
  }
  if (line.nullSeparated && !line.filesFrom) return UsageError{"--null needs --files-from"};
  if (line.base && !line.filesFrom) return UsageError{"--base needs --files-from"};
  if (line.base && line.outputFolder.empty()) return UsageError{"--base needs --output-dir"};
  if (line.update && !line.createNewFiles) return UsageError{"-u cannot be used with -r"};
  if (line.reflinkGiven && !line.acceptAnyWav) {
    return UsageError{"--reflink needs -a: the 44-byte layout has no room for a pad"};
  }
  return line;
}

// A lone "-" is not an option and is taken as a file name; "--" passes this test and is handled
// before the long options.
bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Walks the arguments, handing each option its value and collecting the files.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  // next_ is shared with the option readers: ApplyOptionWithNextArgument moves it past a value
  // taken from the following argument. So in "-t -50dB", "-50dB" becomes the value of -t rather
  // than being read as options.
  std::variant<CommandLine, UsageError> Read() {
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      std::optional<UsageError> error;
      // After "--", every argument is a file, a second "--" included.
      if (optionsEnded || !IsOption(argument)) {
        line_.files.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument.rfind("--", 0) == 0) {
        error = ReadLongOption(argument);
      } else {
        error = ReadShortOptions(argument);
      }
      if (error) return *error;
    }
    // --help and --version skip the checks, so "tarvel-cli -h" with no file is not an error; other
    // options given beside them are parsed but not checked together.
    if (line_.help || line_.version) return line_;
    line_.durations = durations_.Resolved();
    line_.cutOptions.endMarginFollows = durations_.keepEndFollows;
    return CheckCombination(line_);
  }

 private:
  // "--name", "--name=value" or "--name value".
  std::optional<UsageError> ReadLongOption(const std::string& argument) {
    // Splits at the first '=': "--keep-end=auto" gives name "keep-end" and value "auto", and any
    // later '=' stays in the value.
    std::string::size_type equals = argument.find('=');
    std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const Option* option = FindOption(std::string_view(name));
    if (option == nullptr) return UsageError{"unknown option '" + argument + "'"};
    // A flag given "=value", even an empty one as in "--json=", is refused rather than having its
    // value dropped.
    if (!option->takesValue) {
      if (equals != std::string::npos) return UsageError{"--" + name + " takes no value"};
      return Apply(*option, "--" + name, "");
    }
    // An option with a valueAlone never takes the next argument, so its value must follow "=".
    if (!option->valueAlone.empty() && equals == std::string::npos) {
      return Apply(*option, "--" + name, std::string(option->valueAlone));
    }
    // "--output-dir=" passes an empty value, which ApplyOption refuses for the options that need
    // one.
    if (equals != std::string::npos) return Apply(*option, "--" + name, argument.substr(equals + 1));
    return ApplyOptionWithNextArgument(*option, "--" + name);
  }

  // "-rn", "-t100", "-rt 100": letters without a value, then at most one that takes the rest or the next
  // argument as its value.
  std::optional<UsageError> ReadShortOptions(const std::string& argument) {
    // Letters without a value are applied one by one as they come. The first letter that takes a
    // value ends the group: in "-rt100", r is applied and "100" goes to -t, while "-tr" gives -t
    // the value "r". An error stops the walk, with the letters before it already applied to line_.
    for (std::size_t i = 1; i < argument.size(); ++i) {
      // Named, not made inside the message: a literal joined to a temporary string makes GCC 12 warn
      // falsely at -O3 (-Wrestrict).
      const std::string spelling{'-', argument[i]};
      const Option* option = FindOption(argument[i]);
      if (option == nullptr) return UsageError{"unknown option '" + spelling + "'"};
      if (option->takesValue) {
        if (i + 1 < argument.size()) return Apply(*option, spelling, argument.substr(i + 1));
        return ApplyOptionWithNextArgument(*option, spelling);
      }
      if (std::optional<UsageError> error = Apply(*option, spelling, "")) return error;
    }
    return std::nullopt;
  }

  std::optional<UsageError> ApplyOptionWithNextArgument(const Option& option, const std::string& spelling) {
    // A value-taking option given as the last argument has nothing to take.
    if (next_ == arguments_.size()) return UsageError{spelling + " needs a value"};
    return Apply(option, spelling, arguments_[next_++]);
  }

  std::optional<UsageError> Apply(const Option& option, const std::string& spelling,
                                  const std::string& value) {
    return ApplyOption(option, spelling, value, line_, durations_);
  }

  // Borrowed from the caller; the reader that ParseCommandLine makes ends before the vector does.
  const std::vector<std::string>& arguments_;
  // The index of the next argument not yet read.
  std::size_t next_ = 0;
  CommandLine line_;
  // Kept apart from line_ until Read resolves it at the end of the walk.
  GivenDurations durations_;
};

}  // namespace

std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments) {
  // Each call builds a fresh reader, so nothing carries over from one parse to the next.
  return ArgumentReader(arguments).Read();
}

}  // namespace tarvel
