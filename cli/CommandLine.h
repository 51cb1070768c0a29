#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CutRules.h"
#include "Reflink.h"

namespace tarvel {

struct CommandLine {
  std::int32_t silenceThreshold = 0;
  CutDurations durations;
  CutOptions cutOptions;
  bool createNewFiles = true;
  bool preserve = false;  // results keep their sources' times, and owners where they may
  bool acceptAnyWav = false;
  Reflink reflink = Reflink::Never;
  bool reflinkGiven = false;  // --reflink in any form, which needs -a
  bool dryRun = false;
  bool help = false;
  bool version = false;
  bool recursive = false;
  std::string outputFolder;              // empty: each result beside its source
  std::optional<std::string> filesFrom;  // a list of further files, "-" for standard input
  bool nullSeparated = false;            // the list's names end with NUL rather than a newline
  std::optional<std::string> base;       // the folder below which the list's names keep their paths
  bool keepGoing = false;                // an error fails only its file
  bool update = false;                   // skip a source whose result is up to date
  bool json = false;
  std::optional<bool> progress;  // unset: shown when standard error is a terminal
  std::vector<std::string> files;
};

struct UsageError {
  std::string message;
};

// Reads `tarvel-cli [OPTION]... [--] FILE...`. Short options may be joined (`-rn`), and a value may follow
// its option in the same argument (`-t100`, `--threshold=100`) or in the next one; "--" ends the options.
std::variant<CommandLine, UsageError> ParseCommandLine(const std::vector<std::string>& arguments);

extern const char* const UsageText;

}  // namespace tarvel
