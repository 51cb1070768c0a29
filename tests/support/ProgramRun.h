#pragma once

#include <string>
#include <vector>

namespace tarvel::testing {

struct ProgramResult {
  int exitCode = -1;  // -1 when the program did not exit on its own
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs `program` with `arguments` in `folder` and waits for it to end.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder = ".");

}  // namespace tarvel::testing
