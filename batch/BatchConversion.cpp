#include "BatchConversion.h"

#include <cerrno>
#include <cstdint>

#include "ConversionPlan.h"
#include "File.h"
#include "FileNames.h"
#include "ResultCopy.h"
#include "ResultPlacement.h"
#include "TarvelError.h"
#include "WavLayout.h"
#include "WorkBuffer.h"

namespace tarvel {

namespace {

// What the batch reads from its front end before each file.
struct FileSettings {
  CutRules cut;
  LayoutRules rules;
};

// The bare name is held in a variable before a literal is joined to it: joined to the temporary string
// itself, GCC 12 warns at -O3 of an overlapping copy that cannot happen (-Wrestrict).
std::string OutputName(const std::string& source, bool createNewFiles) {
  std::string bareName = BareName(source);
  return createNewFiles ? "_" + bareName : bareName;
}

// A source that is one of the working-file names of its folder would be written over by its own result.
void RefuseWorkingFileAsSource(const std::string& source, const std::string& workFile) {
  if (AreSameFile(source, workFile)) throw TarvelError("Cannot create file " + workFile);
}

// The working file is released between the copy and the placement, so another run in the same folder
// could take it meanwhile, and one run would put the other's result in place of its own source. One
// conversion at a time holds the folder; another run is told that it cannot create the working file, as
// when it finds that file in use. A folder that cannot be opened is left to the source's open to report.
void HoldFolder(File& hold, const std::string& source, const std::string& workFile) {
  if (hold.Open(OpenableFolderOf(source), FileAccess::LockedFolder) == EWOULDBLOCK) {
    throw TarvelError("Cannot create file " + workFile);
  }
}

void OpenSource(File& input, const std::string& source) {
  if (input.Open(source, FileAccess::Read) != 0) throw TarvelError("Cannot open file " + source);
}

void LogRejection(BatchWindow& window, const std::string& source, const Rejection& rejection) {
  std::string bareName = BareName(source);  // named first, as in OutputName
  window.AddToLog("'" + bareName + "': " + RejectionText(rejection.reason));
}

void LogConversion(BatchWindow& window, const std::string& source, const ConversionPlan& plan,
                   const std::string& output, const char* outputIs) {
  std::string bareName = BareName(source);
  window.AddToLog("'" + bareName + "': " + RemovedFramesName(plan.channels) + ": " +
                  std::to_string(plan.LeadingSamplesRemoved) + " (leading), " +
                  std::to_string(plan.TrailingSamplesRemoved) + " (trailing)");
  window.AddToLog("'" + bareName + "': " + outputIs + " '" + output + "'");
}

// Writes the planned result once into the working file; the source stays open for the copy.
void WriteWorkingFile(File& input, const ConversionPlan& plan, const std::string& workFile,
                      std::uint8_t* buffer) {
  File result;
  if (result.Create(workFile, input) != 0) throw TarvelError("Cannot create file " + workFile);
  WriteResult(input, plan, result, buffer);
  result.Close();
}

// Plans one source and, unless the batch is a dry run, writes its result and puts it in place. Returns
// false when the source was rejected.
bool ConvertFile(BatchWindow& window, const std::string& source, const FileSettings& settings,
                 const BatchOptions& options) {
  std::string folder = FolderOf(source);
  std::string workFile = folder + WorkFileName;
  File folderHold;
  HoldFolder(folderHold, source, workFile);
  RefuseWorkingFileAsSource(source, workFile);
  RefuseWorkingFileAsSource(source, folder + ReservedWorkFileName);

  WorkBuffer buffer = AllocateWorkBuffer();
  File input;
  OpenSource(input, source);
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(input, settings.rules, settings.cut, buffer.get());
  if (const auto* rejection = std::get_if<Rejection>(&planned)) {
    LogRejection(window, source, *rejection);
    return false;
  }
  const ConversionPlan& plan = std::get<ConversionPlan>(planned);
  if (options.dryRun) {
    LogConversion(window, source, plan, OutputName(source, window.ReadCreateNewFiles()), "New file would be");
    return true;
  }
  WriteWorkingFile(input, plan, workFile, buffer.get());
  input.Close();
  std::string output = OutputName(source, window.ReadCreateNewFiles());
  PlaceResult(workFile, folder + output, source);
  LogConversion(window, source, plan, output, "New file is");
  return true;
}

}  // namespace

const char* RemovedFramesName(std::uint16_t channels) {
  return channels == 2 ? "Stereo samples removed" : "Frames removed";
}

std::string RejectionText(const std::string& reason) { return reason + " (Error removing leading silence)"; }

int ProgressPosition(std::size_t index, std::size_t count) {
  return static_cast<int>(100 * (static_cast<std::uint64_t>(index) + 1) / count);
}

BatchOutcome RunBatch(BatchWindow& window, const BatchOptions& options) {
  std::optional<std::vector<std::string>> chosen = window.ChooseFiles();
  if (!chosen) return {};
  const std::vector<std::string>& files = *chosen;

  window.ShowProgress();
  BatchOutcome outcome;
  for (std::size_t i = 0; i < files.size(); ++i) {
    window.SetProgress(ProgressPosition(i, files.size()));
    CutRules cut{window.ReadSilenceThreshold(), window.ReadCutDurations()};
    FileSettings settings{cut, window.ReadAcceptAnyWav() ? LayoutRules::AnyWav : LayoutRules::Canonical};
    if (ConvertFile(window, files[i], settings, options)) {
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
