#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "NameBlock.h"

namespace tarvel {

// The files of a batch: the arguments', then those named in the list of --files-from, one a line or each
// ended by a NUL byte with --null ("-" reads standard input). Empty names are left out, as `xargs` leaves
// out empty lines. The list is bounded: a name longer than PATH_MAX, a line that holds a NUL byte (which no
// name can), and a list that is a device other than a terminal, are usage errors; past 100 million names,
// empty ones counted, or where it cannot be read to its end, it raises TarvelError with the reason. The
// names are read into one block, which is all the memory they take.
std::variant<NameBlock, UsageError> GatherFiles(const CommandLine& commandLine);

// Without --recursive a folder is no file to convert: the usage error that names the first one, if any.
std::optional<UsageError> RefuseFolders(const CommandLine& commandLine, const NameBlock& files);

// A walk never enters the output folder, so an output folder that is itself a folder to walk would leave
// nothing to convert: the usage error that says so, if any.
std::optional<UsageError> RefuseOutputFolderAsSource(const CommandLine& commandLine, const NameBlock& files);

}  // namespace tarvel
