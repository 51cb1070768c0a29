#include "BatchConversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ConversionPlan.h"
#include "File.h"
#include "FileNames.h"
#include "FolderWalk.h"
#include "HeaderCheck.h"
#include "ResultMatch.h"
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

// What holds for every file of one batch.
struct BatchRun {
  const BatchOptions& options;
  std::string outputFolder;
  // How the log names the file at hand: its bare name, or its path as walked or listed.
  std::string logName;
  // The folder of an output tree made last: a walk yields the files of one folder together, so each
  // folder is made once, not once a file.
  std::string lastFolderMade;
  // The folder whose working file the run holds, kept from one file to the next while they share it.
  File folderHold;
  std::optional<std::string> heldFolder;
  // Whether the held folder had no entry of either working-file name when the run took it. Then no source
  // can be one of them while the run holds it: the run's own working file never outlives its conversion.
  bool workNamesFree = false;
  // The batch's files, whose places under the output folder some hold apart from their paths.
  const SourceList* list = nullptr;
};

// Where the result of a source goes: its folder (ending in "/", or "" for the current one), which also
// holds the working file, so that placing the result is one rename within a folder; and its name.
struct ResultTarget {
  std::string folder;
  std::string name;
  std::string logName;  // as the log names it: the bare name beside the source, the path in an output folder

  std::string Path() const { return folder + name; }
};

// The bare name is held in a variable before a literal is joined to it: joined to the temporary string
// itself, GCC 12 warns at -O3 of an overlapping copy that cannot happen (-Wrestrict).
std::string OutputName(const std::string& source, bool createNewFiles) {
  std::string bareName = BareName(source);
  return createNewFiles ? "_" + bareName : bareName;
}

std::string PathInOutputFolder(const BatchSource& source, const BatchRun& run) {
  const std::string& outputFolder = run.outputFolder;
  std::string place(run.list->PlaceOf(source));  // named first, as in OutputName
  return outputFolder.back() == '/' ? outputFolder + place : outputFolder + "/" + place;
}

// The folder of the result does not depend on the mode, which is read only once the plan is made.
std::string ResultFolderOf(const BatchSource& source, const BatchRun& run) {
  return FolderOf(run.outputFolder.empty() ? source.path : PathInOutputFolder(source, run));
}

ResultTarget TargetOf(const BatchSource& source, bool createNewFiles, const BatchRun& run) {
  if (run.outputFolder.empty()) {
    std::string name = OutputName(source.path, createNewFiles);
    return {FolderOf(source.path), name, name};
  }
  std::string path = PathInOutputFolder(source, run);
  return {FolderOf(path), BareName(path), path};
}

// A source that is one of the working-file names of its folder would be written over by its own result.
// The working file is looked up first: it is seldom there, and then the source need not be.
void RefuseWorkingFileAsSource(const std::string& source, const std::string& workFile) {
  if (AreSameFile(workFile, source)) throw TarvelError("Cannot create file " + workFile);
}

// The paths of the two working-file names of a folder.
std::array<std::string, 2> WorkFilesOf(const std::string& folder) {
  return {folder + WorkFileName, folder + ReservedWorkFileName};
}

// Looked up once a folder, not once a file, where the folder is free of them.
void RefuseWorkingFilesAsSource(const BatchRun& run, const std::string& source, const std::string& folder) {
  if (run.workNamesFree) return;
  for (const std::string& workFile : WorkFilesOf(folder)) RefuseWorkingFileAsSource(source, workFile);
}

bool NameIsTaken(const std::string& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 || errno != ENOENT;
}

// The working file is released between the copy and the placement, so another run in the same folder
// could take it meanwhile, and one run would put the other's result in place of its own source. One run
// at a time holds the folder, for as long as its files follow one another there; another run waits for
// it, so that runs in one folder take turns. A folder that cannot be opened is left to the source's open,
// or the working file's, to report.
void HoldFolder(BatchRun& run, const std::string& folder) {
  if (folder == run.heldFolder) return;
  run.folderHold.Close();
  run.heldFolder.reset();
  run.workNamesFree = false;
  if (run.folderHold.Open(folder.empty() ? "." : folder, FileAccess::LockedFolder) != 0) return;
  run.heldFolder = folder;
  std::array<std::string, 2> workFiles = WorkFilesOf(folder);
  run.workNamesFree = std::none_of(workFiles.begin(), workFiles.end(), NameIsTaken);
}

void OpenSource(File& input, const std::string& source) {
  if (int error = input.Open(source, FileAccess::Read); error != 0) {
    throw TarvelError("Cannot open file " + source, error);
  }
}

std::string LogNameOf(const std::string& source, const BatchOptions& options) {
  return options.logPaths ? source : BareName(source);
}

void LogLine(BatchWindow& window, const std::string& logName, const std::string& text) {
  window.AddToLog("'" + logName + "': " + text);
}

void LogConversion(BatchWindow& window, const std::string& logName, const ConversionPlan& plan,
                   const std::string& output, const char* outputIs) {
  LogLine(window, logName,
          std::string(RemovedFramesName(plan.channels)) + ": " + std::to_string(plan.LeadingSamplesRemoved) +
              " (leading), " + std::to_string(plan.TrailingSamplesRemoved) + " (trailing)");
  LogLine(window, logName, std::string(outputIs) + " '" + output + "'");
}

void ReportPlan(FileReport& report, const ConversionPlan& plan) {
  report.planned = true;
  report.leadingFrames = plan.LeadingSamplesRemoved;
  report.trailingFrames = plan.TrailingSamplesRemoved;
  report.framesKept = plan.FramesKept;
  report.threshold = plan.threshold;
  report.resultBytes = plan.ResultSize();
}

// Writes the planned result once into the working file; the source stays open for the copy. Returns why
// the result does not share the source's blocks where the plan must (Reflink::Always), or nothing. A file
// system that cannot share them at all is told before anything is copied.
std::optional<std::string> WriteWorkingFile(File& input, const ConversionPlan& plan,
                                            const std::string& workFile, std::uint8_t* buffer) {
  bool mustShare = plan.reflink == Reflink::Always;
  if (mustShare && !input.CanShareBlocks()) return "the file system cannot share blocks";
  File result;
  if (int error = result.Create(workFile, input); error != 0) {
    throw TarvelError("Cannot create file " + workFile, error);
  }
  SharingOutcome sharing = WriteResult(input, plan, result, buffer);
  result.Close();
  if (!mustShare || sharing.copied == 0) return std::nullopt;
  std::remove(workFile.c_str());
  return "the file system copied " + std::to_string(sharing.copied) + " of " +
         std::to_string(sharing.shareable) + " bytes";
}

void MakeOutputFolder(BatchRun& run, const std::string& folder) {
  if (run.outputFolder.empty() || run.options.dryRun || folder == run.lastFolderMade) return;
  MakeFolders(folder);
  run.lastFolderMade = folder;
}

// Plans one source and, unless the batch is a dry run, writes its result and puts it in place.
void ConvertFile(BatchWindow& window, const BatchSource& batchSource, const FileSettings& settings,
                 BatchRun& run, FileReport& report) {
  const std::string& source = batchSource.path;
  std::string folder = ResultFolderOf(batchSource, run);
  std::string workFile = folder + WorkFileName;
  MakeOutputFolder(run, folder);
  HoldFolder(run, folder);
  RefuseWorkingFilesAsSource(run, source, folder);

  WorkBuffer buffer = AllocateWorkBuffer();
  File input;
  OpenSource(input, source);
  report.sourceBytes = input.Size();
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(input, settings.rules, settings.cut, buffer.get(), run.options.reflink);
  if (const auto* rejection = std::get_if<Rejection>(&planned)) {
    LogLine(window, run.logName, RejectionText(rejection->reason));
    report.status = FileStatus::Rejected;
    report.reason = rejection->reason;
    report.takenByAnyRules = settings.rules == LayoutRules::Canonical && TakenByAnyRules(input);
    return;
  }
  const ConversionPlan& plan = std::get<ConversionPlan>(planned);
  ReportPlan(report, plan);
  bool createNewFiles = window.ReadCreateNewFiles();
  ResultTarget target = TargetOf(batchSource, createNewFiles, run);
  report.output = target.Path();
  if (run.options.dryRun) {
    LogConversion(window, run.logName, plan, target.logName, "New file would be");
    report.status = FileStatus::WouldConvert;
    return;
  }
  // A replacement that would change nothing leaves the file as it is, its times and identity too, so that
  // a second run over trimmed files only reads them.
  if (run.outputFolder.empty() && !createNewFiles && ResultEqualsSource(input, plan, buffer.get())) {
    LogConversion(window, run.logName, plan, target.logName, "New file is");
    report.status = FileStatus::Converted;
    return;
  }
  if (std::optional<std::string> unshared = WriteWorkingFile(input, plan, workFile, buffer.get())) {
    report.status = FileStatus::Rejected;
    report.reason = "Cannot share blocks with the source (" + *unshared + ")";
    report.output.clear();
    LogLine(window, run.logName, report.reason);
    return;
  }
  input.Close();
  PlaceResult(workFile, target.Path(), source);
  LogConversion(window, run.logName, plan, target.logName, "New file is");
  report.status = FileStatus::Converted;
}

// As `cp -u` has it: a result that is a file whose time of change is not before its source's.
bool IsUpToDate(const std::string& result, const std::string& source) {
  struct stat resultStatus {};
  struct stat sourceStatus {};
  if (::stat(result.c_str(), &resultStatus) != 0 || !S_ISREG(resultStatus.st_mode)) return false;
  if (::stat(source.c_str(), &sourceStatus) != 0) return false;
  const timespec& made = resultStatus.st_mtim;
  const timespec& changed = sourceStatus.st_mtim;
  return made.tv_sec != changed.tv_sec ? made.tv_sec > changed.tv_sec : made.tv_nsec >= changed.tv_nsec;
}

// With `update`, skips a source whose result is up to date; returns whether it did.
bool SkipUpToDate(BatchWindow& window, const BatchRun& run, const BatchSource& source, FileReport& report) {
  if (!run.options.update) return false;
  ResultTarget target = TargetOf(source, window.ReadCreateNewFiles(), run);
  if (!IsUpToDate(target.Path(), source.path)) return false;
  report.status = FileStatus::Skipped;
  report.output = target.Path();
  report.reason = "its result '" + target.logName + "' is up to date";
  LogLine(window, run.logName, "Skipped (" + report.reason + ")");
  return true;
}

void SkipEarlierResult(BatchWindow& window, const BatchRun& run, const std::string& source,
                       FileReport& report) {
  report.status = FileStatus::Skipped;
  report.reason = "the result of '" + BareName(source).substr(1) + "'";
  LogLine(window, run.logName, "Skipped (" + report.reason + ")");
}

void RejectClash(BatchWindow& window, const BatchRun& run, const BatchSource& source, FileReport& report) {
  report.status = FileStatus::Rejected;
  report.reason = "Output '" + PathInOutputFolder(source, run) +
                  "' is the result of another file of this batch";
  LogLine(window, run.logName, report.reason);
}

void RejectOutsideBase(BatchWindow& window, const BatchRun& run, FileReport& report) {
  report.status = FileStatus::Rejected;
  report.reason = "Not under the base folder '" + run.options.listBase + "' (see --base)";
  LogLine(window, run.logName, report.reason);
}

// Which sources of a batch under an output folder would be written to the result of a source before
// them in the list, so that no two sources of the batch are written to one result. Found once for the
// whole list by sorting its positions by place, which takes a few bytes a file while it runs and a bit a
// file after, where a set of the places claimed so far held some fifty bytes a file to the batch's end.
std::vector<bool> FindClashes(const SourceList& list) {
  const std::vector<BatchSource>& sources = list.files;
  std::vector<std::size_t> order;
  order.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].earlierResult && sources[i].placeKind != PlaceKind::OutsideBase) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int compared = list.PlaceOf(sources[a]).compare(list.PlaceOf(sources[b]));
    return compared != 0 ? compared < 0 : a < b;
  });
  std::vector<bool> clashes(sources.size());
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (list.PlaceOf(sources[order[k]]) == list.PlaceOf(sources[order[k - 1]])) clashes[order[k]] = true;
  }
  return clashes;
}

// The error is reported as the batch's last file, with the file it struck, if any.
[[noreturn]] void ReportErrorAndEndBatch(BatchWindow& window, FileReport& report, const TarvelError& error) {
  report.status = FileStatus::Error;
  report.reason = error.what();
  report.output.clear();
  window.ReportFile(report);
  throw error;
}

// The message with the system's reason, where the message does not give it already.
std::string MessageWithReason(const TarvelError& error) {
  std::string message = error.what();
  if (error.SystemError() == 0 || message.find(" (") != std::string::npos) return message;
  return message + " (" + std::strerror(error.SystemError()) + ")";
}

// With `keepGoing`, an error fails its file alone, with one log line, and the batch goes on.
void FailFile(BatchWindow& window, const BatchRun& run, FileReport& report, const TarvelError& error) {
  report.status = FileStatus::Error;
  report.reason = MessageWithReason(error);
  report.output.clear();
  LogLine(window, run.logName, report.reason);
}

void Count(BatchOutcome& outcome, const FileReport& report) {
  if (report.status == FileStatus::Rejected) {
    ++outcome.rejected;
    if (report.takenByAnyRules) ++outcome.takenByAnyRules;
  } else if (report.status == FileStatus::Skipped) {
    ++outcome.skipped;
  } else if (report.status == FileStatus::Error) {
    ++outcome.failed;
  } else {
    ++outcome.converted;
  }
}

}  // namespace

const char* RemovedFramesName(std::uint16_t channels) {
  return channels == 2 ? "Stereo samples removed" : "Frames removed";
}

std::string RejectionText(const std::string& reason) { return reason + " (Error removing leading silence)"; }

bool TakenByAnyRules(File& source) {
  return std::holds_alternative<AudioLayout>(CheckHeader(source, LayoutRules::AnyWav));
}

int ProgressPosition(std::size_t index, std::size_t count) {
  return static_cast<int>(100 * (static_cast<std::uint64_t>(index) + 1) / count);
}

BatchOutcome RunBatch(BatchWindow& window, const BatchOptions& options) {
  std::optional<std::vector<std::string>> chosen = window.ChooseFiles();
  if (!chosen) return {};
  BatchRun run{options, window.ReadOutputFolder(), "", "", {}, std::nullopt};
  // Results beside their sources are told apart only in the new-files mode, as it stands when the list is
  // taken.
  WalkRules walkRules{run.outputFolder.empty() && window.ReadCreateNewFiles(), run.outputFolder,
                      options.firstListed, run.outputFolder.empty() ? "" : options.listBase,
                      options.keepGoing};
  SourceList list;
  try {
    list = ListSources(std::move(*chosen), walkRules);
  } catch (const TarvelError& error) {
    FileReport report;
    ReportErrorAndEndBatch(window, report, error);
  }

  std::vector<bool> clashes =
      run.outputFolder.empty() ? std::vector<bool>(list.files.size()) : FindClashes(list);
  const std::vector<BatchSource>& sources = list.files;
  run.list = &list;
  window.ShowProgress();
  BatchOutcome outcome;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const BatchSource& source = sources[i];
    window.SetProgress(ProgressPosition(i, sources.size()));
    CutRules cut{window.ReadSilenceThreshold(), window.ReadCutDurations(), window.ReadCutOptions()};
    FileSettings settings{cut, window.ReadAcceptAnyWav() ? LayoutRules::AnyWav : LayoutRules::Canonical};
    FileReport report;
    report.file = source.path;
    report.position = i + 1;
    report.batchSize = sources.size();
    run.logName = LogNameOf(source.path, options);
    try {
      if (source.folderError != 0) {
        throw FolderReadError(source.path, source.folderError);
      } else if (source.earlierResult) {
        SkipEarlierResult(window, run, source.path, report);
      } else if (source.placeKind == PlaceKind::OutsideBase) {
        RejectOutsideBase(window, run, report);
      } else if (clashes[i]) {
        RejectClash(window, run, source, report);
      } else if (!SkipUpToDate(window, run, source, report)) {
        ConvertFile(window, source, settings, run, report);
      }
    } catch (const TarvelError& error) {
      if (!options.keepGoing) ReportErrorAndEndBatch(window, report, error);
      FailFile(window, run, report, error);
    }
    Count(outcome, report);
    window.ReportFile(report);
    window.RepaintLog();
  }
  window.HideProgress();
  return outcome;
}

}  // namespace tarvel
