#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CutRules.h"
#include "FileThreshold.h"
#include "NameBlock.h"

namespace tarvel {

enum class FileStatus { Converted, Rejected, Skipped, WouldConvert, Error };

// The status as a report names it: "converted", "rejected", "skipped", "would-convert" or "error".
inline const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Converted:
      return "converted";
    case FileStatus::Rejected:
      return "rejected";
    case FileStatus::Skipped:
      return "skipped";
    case FileStatus::WouldConvert:
      return "would-convert";
    case FileStatus::Error:
      break;
  }
  return "error";
}

// What became of one file of a batch, for a front end that shows more than the log lines.
struct FileReport {
  std::string file;    // the source's path
  std::string output;  // the result's path, or "" when none was made or planned
  FileStatus status = FileStatus::Error;
  bool planned = false;  // the frame counts below hold, the file read through to its plan
  std::uint64_t leadingFrames = 0;
  std::uint64_t trailingFrames = 0;
  std::uint64_t framesKept = 0;
  FileThreshold threshold;        // the level and the amplitude that the cut used, where planned
  std::string reason;             // why it was rejected, skipped or ended the batch, or ""
  bool takenByAnyRules = false;   // rejected by the one canonical layout, but the any-file rules take it
  std::uint64_t sourceBytes = 0;  // the size of the source as read, or 0 when it was not opened
  std::uint64_t resultBytes = 0;  // the size of the result made or planned
  std::size_t position = 0;       // its place in the batch, from 1
  std::size_t batchSize = 0;      // the number of files in the batch
};

// What a batch needs of the front end that runs it: the window, or the command line.
class BatchWindow {
 public:
  // The chosen files as full or relative paths, in the order chosen; nothing when the user cancels.
  virtual std::optional<std::vector<std::string>> ChooseFiles() = 0;

  // The chosen files as the batch takes them: one block of names, in the order chosen. ChooseFiles' list by
  // default; a front end that reads a long list of names (the command line's list of files) hands over the
  // block it read them into, so that the names are held once.
  virtual std::optional<NameBlock> ChooseNames() {
    std::optional<std::vector<std::string>> files = ChooseFiles();
    if (!files) return std::nullopt;
    NameBlock names;
    for (const std::string& file : *files) names.Add(file);
    return names;
  }

  // The silence threshold as the user set it, read before each file.
  virtual std::int32_t ReadSilenceThreshold() = 0;

  // The silence kept at each end and the shortest sound that is not taken for a click, read before each
  // file beside the threshold.
  virtual CutDurations ReadCutDurations() = 0;

  // The rules that follow the level and the threshold of each file, and move the cut further: all off
  // unless the front end offers them. Read before each file beside the threshold.
  virtual CutOptions ReadCutOptions() { return {}; }

  // Whether each result goes to a new file beside its source ("Create new files") or replaces it.
  virtual bool ReadCreateNewFiles() = 0;

  // The folder that receives every result under its source's own name, a walked file at its place below
  // the folder it was found in; "" puts each result beside its source, as the window always does. Read
  // once, before the files are listed.
  virtual std::string ReadOutputFolder() { return ""; }

  // Whether the file is read by the rules that take any PCM or float WAV ("Accept any PCM file"), rather
  // than by the one canonical 16-bit stereo layout; read before each file.
  virtual bool ReadAcceptAnyWav() = 0;

  // The progress of the batch, in percent; shown when a batch starts and hidden when it runs to its end.
  virtual void ShowProgress() = 0;
  virtual void SetProgress(int position) = 0;
  virtual void HideProgress() = 0;

  // AddToLog appends a line; RepaintLog shows the new lines at once, while the batch goes on.
  virtual void AddToLog(const std::string& line) = 0;
  virtual void RepaintLog() = 0;

  // Called once for each file when it is done, after its log lines, and for the file whose error ends
  // the batch. A front end that shows only the log has no use for it.
  virtual void ReportFile(const FileReport& /*report*/) {}

  // Called once the batch has waited a second for another run that holds `folder`, the folder of the
  // results it is about to make; it goes on waiting.
  virtual void ReportWaiting(const std::string& /*folder*/) {}

  // A line that tells what a file done lost on the way, without failing it: the extended attributes that
  // a replacement could not keep. Not one of the file's log lines: the command line prints it on standard
  // error, the window adds it to its log after them; a front end with no place for it may leave it out.
  virtual void ReportWarning(const std::string& /*line*/) {}

 protected:
  ~BatchWindow() = default;
};

}  // namespace tarvel
