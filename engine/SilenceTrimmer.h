#pragma once

#include <cstdint>
#include <string>

namespace tarvel {

// Where the leading pass reports a rejected source.
class TrimLog {
 public:
  virtual void AddToLog(const std::string& line) = 0;

 protected:
  ~TrimLog() = default;
};

// The two trimming passes, with the threshold they test against and the frame counts they leave behind.
// Errors that end a batch are raised as TarvelError; every pass closes its files and frees its buffer on
// every path out.
class SilenceTrimmer {
 public:
  explicit SilenceTrimmer(TrimLog& log) : log_(log) {}

  // Checks the source's header, then writes it and the frames from the first loud one on to `workFile`.
  // Returns false, after one log line, when the source is rejected; `workFile` then holds a partial copy.
  bool RemoveLeadingSilenceFile(const std::string& source, const std::string& workFile);

  // Copies `input` to `workFile` without the silent frames at its end, as far as the final block reaches.
  void RemoveTrailingSilenceFile(const std::string& input, const std::string& workFile);

  std::int32_t SilenceThreshold = 0;
  std::int32_t LeadingSamplesRemoved = 0;
  std::int32_t TrailingSamplesRemoved = 0;

 private:
  TrimLog& log_;
};

}  // namespace tarvel
