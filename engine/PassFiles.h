#pragma once

#include <string>

#include "File.h"
#include "TarvelError.h"

namespace tarvel {

// The input of a trimming pass and the working file it writes. The input is opened first, so that no
// working file is made when the input cannot be opened; both are closed, in the reverse order, on every path.
struct PassFiles {
  PassFiles(const std::string& inputPath, const std::string& workPath) {
    if (input.Open(inputPath, FileAccess::Read) != 0) throw TarvelError("Cannot open file " + inputPath);
    if (output.Create(workPath, input) != 0) throw TarvelError("Cannot create file " + workPath);
  }

  File input;
  File output;
};

}  // namespace tarvel
