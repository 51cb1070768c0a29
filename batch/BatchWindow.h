#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CutRules.h"

namespace tarvel {

// What a batch needs of the front end that runs it: the window, or the command line.
class BatchWindow {
 public:
  // The chosen files as full or relative paths, in the order chosen; nothing when the user cancels.
  virtual std::optional<std::vector<std::string>> ChooseFiles() = 0;

  // The silence threshold as the user set it, read before each file.
  virtual std::int32_t ReadSilenceThreshold() = 0;

  // The silence kept at each end and the shortest sound that is not taken for a click, read before each
  // file beside the threshold.
  virtual CutDurations ReadCutDurations() = 0;

  // Whether each result goes to a new file beside its source ("Create new files") or replaces it.
  virtual bool ReadCreateNewFiles() = 0;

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

 protected:
  ~BatchWindow() = default;
};

}  // namespace tarvel
