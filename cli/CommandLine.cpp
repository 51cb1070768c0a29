#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <optional>
#include <string_view>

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
    "                     (a whole number from 0 to 32768; default 0)\n"
    "  -r, --replace      replace each file by its trimmed form\n"
    "                     (default: write the trimmed form beside it, as _NAME)\n"
    "  -a, --any-wav      take any PCM or float WAV file: any number of channels, 8 to\n"
    "                     32-bit integer or 32 and 64-bit float samples, other chunks\n"
    "                     before and after the audio (kept as they are)\n"
    "  -n, --dry-run      print what would be done, creating, changing and deleting\n"
    "                     nothing\n"
    "  -R, --recursive    convert the WAV files in each FILE that is a folder and in the\n"
    "                     folders below it (*.wav, *.wave, *.bwf, *.rf64, *.w64, *.aif,\n"
    "                     *.aiff, *.aifc in any case), skipping names that begin with \".\"\n"
    "                     and not following links to folders\n"
    "  -o, --output-dir=DIR  write each result under DIR with the source's own name,\n"
    "                     a file found in a folder FILE at its place below that folder\n"
    "      --files-from=LIST  also convert the files named in LIST, one a line\n"
    "                     (\"-\" for standard input)\n"
    "  -0, --null         the names in LIST end with a NUL byte instead of a newline\n"
    "      --json         print one JSON object a line for each file instead of the\n"
    "                     log lines\n"
    "      --progress     show the progress on standard error even when it is not a\n"
    "                     terminal\n"
    "      --no-progress  show no progress, not even on a terminal\n"
    "  -h, --help         show this text and exit\n"
    "  -V, --version      show the version and exit\n"
    "      --             end the options, so that a FILE may begin with \"-\"\n"
    "\n"
    "Exit status:\n"
    "  0  every file was converted\n"
    "  1  an error ended the batch; the files before it are converted\n"
    "  2  the command line was wrong\n"
    "  3  some files were rejected, the others converted\n";

namespace {

constexpr std::int32_t MaxThreshold = 32768;

// The letter of an option that has only a long name: below every letter a short option can be spelt with.
constexpr char FilesFromOption = 1;
constexpr char JsonOption = 2;
constexpr char ProgressOption = 3;
constexpr char NoProgressOption = 4;

bool IsLongOnly(char letter) { return letter >= FilesFromOption && letter <= NoProgressOption; }

struct Option {
  char letter;
  std::string_view name;
  bool takesValue;
};

constexpr Option Options[] = {
    {'t', "threshold", true},
    {'r', "replace", false},
    {'a', "any-wav", false},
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
};

const Option* FindOption(char letter) {
  if (IsLongOnly(letter)) return nullptr;
  auto found = std::find_if(std::begin(Options), std::end(Options),
                            [letter](const Option& option) { return option.letter == letter; });
  return found == std::end(Options) ? nullptr : found;
}

const Option* FindOption(std::string_view name) {
  auto found = std::find_if(std::begin(Options), std::end(Options),
                            [name](const Option& option) { return option.name == name; });
  return found == std::end(Options) ? nullptr : found;
}

bool ParseThreshold(const std::string& text, std::int32_t& threshold) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threshold);
  return error == std::errc() && end == text.data() + text.size() && threshold <= MaxThreshold;
}

std::optional<UsageError> ApplyOption(const Option& option, const std::string& value, CommandLine& line) {
  switch (option.letter) {
    case 't':
      if (!ParseThreshold(value, line.silenceThreshold)) {
        return UsageError{"the threshold must be a whole number from 0 to 32768, not '" + value + "'"};
      }
      break;
    case 'r':
      line.createNewFiles = false;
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
  if (line.files.empty() && !line.filesFrom) return UsageError{"no file given"};
  if (!line.outputFolder.empty() && !line.createNewFiles) {
    return UsageError{"--output-dir and --replace cannot be used together"};
  }
  if (line.nullSeparated && !line.filesFrom) return UsageError{"--null needs --files-from"};
  return line;
}

bool IsOption(const std::string& argument) { return argument.size() > 1 && argument[0] == '-'; }

// Walks the arguments, handing each option its value and collecting the files.
class ArgumentReader {
 public:
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  std::variant<CommandLine, UsageError> Read() {
    bool optionsEnded = false;
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      std::optional<UsageError> error;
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
    if (line_.help || line_.version) return line_;
    return CheckCombination(line_);
  }

 private:
  // "--name", "--name=value" or "--name value".
  std::optional<UsageError> ReadLongOption(const std::string& argument) {
    std::string::size_type equals = argument.find('=');
    std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const Option* option = FindOption(std::string_view(name));
    if (option == nullptr) return UsageError{"unknown option '" + argument + "'"};
    if (!option->takesValue) {
      if (equals != std::string::npos) return UsageError{"--" + name + " takes no value"};
      return ApplyOption(*option, "", line_);
    }
    if (equals != std::string::npos) return ApplyOption(*option, argument.substr(equals + 1), line_);
    return ApplyOptionWithNextArgument(*option, "--" + name);
  }

  // "-rn", "-t100", "-rt 100": letters without a value, then at most one that takes the rest or the next
  // argument as its value.
  std::optional<UsageError> ReadShortOptions(const std::string& argument) {
    for (std::size_t i = 1; i < argument.size(); ++i) {
      // Named, not made inside the message: a literal joined to a temporary string makes GCC 12 warn
      // falsely at -O3 (-Wrestrict).
      const std::string spelling{'-', argument[i]};
      const Option* option = FindOption(argument[i]);
      if (option == nullptr) return UsageError{"unknown option '" + spelling + "'"};
      if (option->takesValue) {
        if (i + 1 < argument.size()) return ApplyOption(*option, argument.substr(i + 1), line_);
        return ApplyOptionWithNextArgument(*option, spelling);
      }
      if (std::optional<UsageError> error = ApplyOption(*option, "", line_)) return error;
    }
    return std::nullopt;
  }

  std::optional<UsageError> ApplyOptionWithNextArgument(const Option& option, const std::string& spelling) {
    if (next_ == arguments_.size()) return UsageError{spelling + " needs a value"};
    return ApplyOption(option, arguments_[next_++], line_);
  }

  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  CommandLine line_;
};

}  // namespace

std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments) {
  return ArgumentReader(arguments).Read();
}

}  // namespace tarvel
