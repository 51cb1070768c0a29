#include "BatchConversion.h"

#include <cerrno>
#include <cstdint>

#include "File.h"
#include "FileNames.h"
#include "HeaderFixup.h"
#include "ResultPlacement.h"
#include "SilenceTrimmer.h"
#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

namespace {

// The bare name is held in a variable of its own: a literal joined to a temporary string makes GCC 12
// warn, at -O3, of an overlapping copy that cannot happen (-Wrestrict).
std::string OutputName(const std::string& source, bool createNewFiles) {
  std::string bareName = BareName(source);
  return createNewFiles ? "_" + bareName : bareName;
}

// A source that is one of the working files of its folder would be overwritten by the passes.
void RefuseWorkingFileAsSource(const std::string& source, const std::string& workFile) {
  if (AreSameFile(source, workFile)) throw TarvelError("Cannot create file " + workFile);
}

// Each pass releases its working files when it ends, so another run in the same folder could take them
// between two passes, and one run would put the other's result in place of its own. One conversion at a
// time holds the folder; another run is told that it cannot create its first working file, as when it
// finds that file in use. A folder that cannot be opened is left to the passes to report.
void HoldFolder(File& hold, const std::string& source, const std::string& workFile1) {
  if (hold.Open(OpenableFolderOf(source), FileAccess::LockedFolder) == EWOULDBLOCK) {
    throw TarvelError("Cannot create file " + workFile1);
  }
}

// Runs the three passes over one source and puts the result in place. Returns false when it was rejected.
bool ConvertFile(BatchWindow& window, SilenceTrimmer& trimmer, const std::string& source) {
  std::string folder = FolderOf(source);
  std::string workFile1 = folder + WorkFile1Name;
  std::string workFile2 = folder + WorkFile2Name;
  File folderHold;
  HoldFolder(folderHold, source, workFile1);
  RefuseWorkingFileAsSource(source, workFile1);
  RefuseWorkingFileAsSource(source, workFile2);

  if (!trimmer.RemoveLeadingSilenceFile(source, workFile1)) {
    DeleteWorkingFile(workFile1);
    return false;
  }
  trimmer.RemoveTrailingSilenceFile(workFile1, workFile2);
  AdjustHeaderFile(workFile2);
  std::string output = OutputName(source, window.ReadCreateNewFiles());
  PlaceResult(workFile2, folder + output, source);
  DeleteWorkingFile(workFile1);

  std::string bareName = BareName(source);
  window.AddToLog("'" + bareName +
                  "': Stereo samples removed: " + std::to_string(trimmer.LeadingSamplesRemoved) +
                  " (leading), " + std::to_string(trimmer.TrailingSamplesRemoved) + " (trailing)");
  window.AddToLog("'" + bareName + "': New file is '" + output + "'");
  return true;
}

}  // namespace

int ProgressPosition(std::size_t index, std::size_t count) {
  return static_cast<int>(100 * (static_cast<std::uint64_t>(index) + 1) / count);
}

BatchOutcome RunBatch(BatchWindow& window, const BatchOptions&) {
  std::optional<std::vector<std::string>> chosen = window.ChooseFiles();
  if (!chosen) return {};
  const std::vector<std::string>& files = *chosen;

  window.ShowProgress();
  BatchOutcome outcome;
  SilenceTrimmer trimmer(window);
  for (std::size_t i = 0; i < files.size(); ++i) {
    window.SetProgress(ProgressPosition(i, files.size()));
    trimmer.SilenceThreshold = window.ReadSilenceThreshold();
    if (ConvertFile(window, trimmer, files[i])) {
      ++outcome.converted;
    } else {
      ++outcome.rejected;
    }
    window.RepaintLog();
  }
  window.HideProgress();
  return outcome;
}

}  // namespace tarvel
