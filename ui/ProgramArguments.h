#pragma once

#include <string>
#include <variant>
#include <vector>

namespace tarvel {

// What `tarvel [FILE...]` was asked to do: show its help or its version, or open the window and convert
// the files given, when there are any, at once in one batch.
struct ProgramArguments {
  bool help = false;
  bool version = false;
  std::vector<std::string> files;
};

struct ArgumentError {
  std::string message;
};

// Reads the arguments after the program's name; "--" ends the options, so that any name can be a file.
// They are read before the window system is reached, so that help and version need no display.
std::variant<ProgramArguments, ArgumentError> ParseProgramArguments(
    const std::vector<std::string>& arguments);

extern const char* const ProgramHelpText;

}  // namespace tarvel
