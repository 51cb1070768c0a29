#include "CommandLine.h"

#include <charconv>

namespace tarvel {

const char* const UsageText =
    "Usage: tarvel-cli [--threshold N] [--replace] FILE...\n"
    "Cuts the silence from the start and the end of 16-bit stereo PCM WAV files.\n"
    "\n"
    "  --threshold N  a frame is silent when both samples lie within -N to N\n"
    "                 (a whole number from 0 to 32768; default 0)\n"
    "  --replace      replace each file by its trimmed form\n"
    "                 (default: write the trimmed form beside it, as _NAME)\n"
    "  --help         show this text\n";

namespace {

constexpr std::int32_t MaxThreshold = 32768;

bool ParseThreshold(const std::string& text, std::int32_t& threshold) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threshold);
  return error == std::errc() && end == text.data() + text.size() && threshold <= MaxThreshold;
}

}  // namespace

std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      line.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help") {
      line.help = true;
    } else if (argument == "--replace") {
      line.createNewFiles = false;
    } else if (argument == "--threshold" || argument.rfind("--threshold=", 0) == 0) {
      bool joined = argument != "--threshold";
      if (!joined && i + 1 == arguments.size()) return UsageError{"--threshold needs a value"};
      std::string value = joined ? argument.substr(argument.find('=') + 1) : arguments[++i];
      if (!ParseThreshold(value, line.silenceThreshold)) {
        return UsageError{"the threshold must be a whole number from 0 to 32768, not '" + value + "'"};
      }
    } else {
      return UsageError{"unknown option '" + argument + "'"};
    }
  }
  if (!line.help && line.files.empty()) return UsageError{"no file given"};
  return line;
}

}  // namespace tarvel
