#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace tarvel::testing {

struct ProgramResult {
  int exitCode = -1;   // -1 when the program did not exit on its own
  int signal = 0;      // the signal that ended it, or 0
  std::string output;  // standard output
  std::string errors;  // standard error
  long peakKiB = 0;    // the program's own peak resident memory
};

struct ProgramSetting {
  std::string folder = ".";                    // the current folder it starts in
  std::optional<std::uint64_t> fileSizeLimit;  // RLIMIT_FSIZE, in bytes
};

// A program started in a child process, its standard output and error captured in files of their own.
class StartedProgram {
 public:
  StartedProgram(const std::string& program, const std::vector<std::string>& arguments,
                 const ProgramSetting& setting = {});
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram();

  // Ends it with SIGKILL, as a crash would, at whatever it is doing.
  void Kill();
  // Sends it `signal`, as a user, a terminal or a batch system would.
  void Signal(int signal);
  // Whether it has ended, without collecting it.
  bool HasEnded() const;
  // Stops it again and again with SIGSTOP, looking at `moment` each time it is wholly stopped, until
  // `moment` holds (it is left stopped, and true is returned) or it ends or `wait` has passed (false).
  // So a test acts at a moment of the program's work however busy the machine is: it cannot run on
  // between the look and the act.
  bool StopAt(const std::function<bool()>& moment, std::chrono::milliseconds wait);
  // Lets a program stopped by StopAt go on; a signal sent while it was stopped reaches it now.
  void Resume();
  // Waits for it to end and collects what it printed.
  ProgramResult Wait();

 private:
  TempFolder captures_;
  pid_t child_ = -1;
};

// Runs `program` with `arguments` in `folder` and waits for it to end.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& folder = ".");
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const ProgramSetting& setting);

}  // namespace tarvel::testing
