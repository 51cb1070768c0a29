/*
 * Reads the command line in one pass, in order, into help and version flags and a list of files,
 * and holds the help text printed for -h. Options may come anywhere among the files.
 */
#include "ProgramArguments.h"

namespace tarvel {

const char* const ProgramHelpText =
    "Usage: tarvel [FILE...]\n"
    "Cuts the silence from the start and the end of WAV files, in a window: choose the files, set the\n"
    "silence threshold, and choose whether each result goes to a new file beside its source, named with a\n"
    "leading underscore, or replaces it. The log lists what was cut from each file.\n"
    "\n"
    "Files given on the command line are converted at once, in one batch, with the window's settings; so\n"
    "are files dropped on the window. A folder stands for the WAV and AIFF files in it and in the folders\n"
    "below it, as tarvel-cli -R walks it.\n"
    "\n"
    "  -h, --help     show this text and exit\n"
    "  -V, --version  show the version and exit\n";

std::variant<ProgramArguments, ArgumentError> ParseProgramArguments(
    const std::vector<std::string>& arguments) {
  ProgramArguments parsed;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // An empty argument, a lone "-", anything not starting with '-' and everything after "--" is a
    // file: "-h -- -V" asks for help and names the file "-V".
    if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
      parsed.files.push_back(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      parsed.help = true;
    } else if (argument == "--version" || argument == "-V") {
      parsed.version = true;
    } else {
      // The first unknown option ends the reading, so "-h -x" is an error, not help.
      return ArgumentError{"unknown option '" + argument + "'"};
    }
  }
  return parsed;
}

}  // namespace tarvel
