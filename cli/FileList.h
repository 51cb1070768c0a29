#pragma once

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace tarvel {

// The files of a batch: the arguments', then those named in the list of --files-from, one a line or each
// ended by a NUL byte with --null ("-" reads standard input). Empty names are left out, as `xargs` leaves
// out empty lines. Raises TarvelError when the list cannot be read.
std::vector<std::string> GatherFiles(const CommandLine& commandLine);

// Without --recursive a folder is no file to convert: the usage error that names the first one, if any.
std::optional<UsageError> RefuseFolders(const CommandLine& commandLine,
                                        const std::vector<std::string>& files);

// A walk never enters the output folder, so an output folder that is itself a folder to walk would leave
// nothing to convert: the usage error that says so, if any.
std::optional<UsageError> RefuseOutputFolderAsSource(const CommandLine& commandLine,
                                                     const std::vector<std::string>& files);

}  // namespace tarvel
