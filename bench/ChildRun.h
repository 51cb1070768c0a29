#pragma once

#include <string>
#include <vector>

namespace tarvel::bench {

struct ChildRun {
  double seconds;      // from the start of the child to its end, as the caller waits for it
  long peakRssKiB;     // the child's own peak resident memory
  std::string output;  // what it wrote to standard output
};

// Where the child's standard error goes: the benchmark's own, or a pseudo-terminal that the benchmark reads
// and drops, so that the child draws its progress as it does on a user's terminal.
enum class ErrorStream { Inherited, Terminal };

// Runs `program` with `arguments` in `folder`, its standard output caught in `capturePath`. Raises an
// error when it does not exit with status 0, or when a signal interrupts the wait (the child is then ended).
ChildRun RunChild(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& folder, const std::string& capturePath,
                  ErrorStream errors = ErrorStream::Inherited);

}  // namespace tarvel::bench
