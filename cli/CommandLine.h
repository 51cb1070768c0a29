#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarvel {

struct CommandLine {
  std::int32_t silenceThreshold = 0;
  bool createNewFiles = true;
  bool acceptAnyWav = false;
  bool dryRun = false;
  bool help = false;
  std::vector<std::string> files;
};

struct UsageError {
  std::string message;
};

// Reads `tarvel-cli [--threshold N] [--replace] FILE...`; "--" ends the options.
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const UsageText;

}  // namespace tarvel
