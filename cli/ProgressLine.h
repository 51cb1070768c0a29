#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "BatchWindow.h"

namespace tarvel {

// The one line on a terminal that shows how far a batch has got: files done of the total, MiB read,
// MiB/s and the time left. It is redrawn at most ten times a second, so that a batch of small files
// spends its time on the files, and put back at once after log lines have taken it off a shared terminal;
// the summary of the batch follows when it ends. A line that is not `visible` only counts, for a summary
// when a signal ends the batch.
class ProgressLine {
 public:
  ProgressLine(std::FILE* terminal, bool visible);

  bool Visible() const { return visible_; }

  using Clock = std::chrono::steady_clock;

  // Whether a count at `now` draws the line, so that what goes before it on another stream is written
  // first.
  bool DrawsAt(Clock::time_point now) const;
  // Counts the file whose report it is, at `now`, and draws the line where it is due.
  void Count(const FileReport& report, Clock::time_point now);
  // Takes the line off the terminal until the next count redraws it: before a log line, and at the end.
  void Clear();
  // Converted, rejected and skipped files, the bytes of the converted sources and of their results, and
  // the time since the batch started.
  void PrintSummary();

 private:
  void Draw(const FileReport& report, Clock::time_point now);
  double SecondsSince(Clock::time_point then, Clock::time_point now) const;

  std::FILE* terminal_;
  bool visible_;
  Clock::time_point start_;
  Clock::time_point lastDraw_{};
  bool drawn_ = false;
  bool cleared_ = false;  // taken off for log lines, to be put back
  std::size_t converted_ = 0;
  std::size_t rejected_ = 0;
  std::size_t skipped_ = 0;
  std::size_t failed_ = 0;  // files that an error failed, with --keep-going
  std::uint64_t bytesRead_ = 0;
  std::uint64_t bytesBefore_ = 0;
  std::uint64_t bytesAfter_ = 0;
};

}  // namespace tarvel
