#include "BatchConversion.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "ConversionPlan.h"
#include "File.h"
#include "FileNames.h"
#include "FolderWalk.h"
#include "HeaderCheck.h"
#include "PathLookup.h"
#include "ResultCopy.h"
#include "ResultMatch.h"
#include "ResultMetadata.h"
#include "ResultPlacement.h"
#include "StopRequest.h"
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

// A folder opened for the run, kept from one file to the next while they share it: a walk yields the files
// of one folder together, so each folder is opened, made and locked once, not once a file.
struct OpenedFolder {
  std::string path;  // ending in "/", or "" for the current folder
  File handle;
  // Whether the run holds the folder's lock, and whether the folder then had no entry of either
  // working-file name. Then no source can be one of them while the run holds it: the run's own working
  // file never outlives its conversion.
  bool locked = false;
  bool workNamesFree = false;

  bool Holds(const std::string& folder) const { return handle.IsOpen() && path == folder; }
  void Reset(const std::string& folder) {
    handle.Close();
    path = folder;
    locked = false;
    workNamesFree = false;
  }
};

// What holds for every file of one batch.
struct BatchRun {
  const BatchOptions& options;
  std::string outputFolder;
  // How the log names the file at hand: its bare name, or its path as walked or listed.
  std::string logName;
  File outputRoot;  // the output folder as named, once made
  OpenedFolder sourceFolder;
  OpenedFolder outputBelow;  // the folder of the results under the output folder
  // The batch's files, whose places under the output folder some hold apart from their paths.
  const SourceList* list = nullptr;
  // The look-ups of `update`, of the results and of the sources.
  PathLookup results = {};
  PathLookup sources = {};
};

// A new result is as private as its source: its permission bits without setuid, setgid and sticky, which
// the umask then narrows, as `cp` gives them.
constexpr unsigned PermissionBits = 0777;

// How long a run waits for another run that holds a folder before it says so, and how often it looks.
constexpr auto WaitBeforeTelling = std::chrono::seconds(1);
constexpr auto FirstLookAgain = std::chrono::milliseconds(1);
constexpr auto LongestLookAgain = std::chrono::milliseconds(50);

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

std::string OutputPrefix(const std::string& outputFolder) {
  return outputFolder.back() == '/' ? outputFolder : outputFolder + "/";
}

std::string PathInOutputFolder(const BatchSource& source, const BatchRun& run) {
  std::string place(run.list->PlaceOf(source));  // named first, as in OutputName
  return OutputPrefix(run.outputFolder) + place;
}

ResultTarget TargetOf(const BatchSource& source, bool createNewFiles, const BatchRun& run) {
  if (run.outputFolder.empty()) {
    std::string name = OutputName(source.path, createNewFiles);
    return {FolderOf(source.path), name, name};
  }
  std::string path = PathInOutputFolder(source, run);
  return {FolderOf(path), BareName(path), path};
}

// A folder's path as a message names it: without its final "/", "." for the current folder.
std::string ShownFolder(const std::string& folder) {
  if (folder.empty()) return ".";
  return folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

// The words of the command line for why a source cannot be opened.
std::string WhyNotOpened(int error) {
  if (error == EWOULDBLOCK) return "in use by another program";
  if (error == EINVAL) return "not a regular file";
  return std::strerror(error);
}

[[noreturn]] void ThrowOpenError(const std::string& source, int error) {
  throw TarvelError("Cannot open file " + source, error, WhyNotOpened(error));
}

bool IsWalked(const BatchSource& source) { return source.placeKind == PlaceKind::Walked; }

// The folder of a source, opened for its conversion. A named file's folder is followed as named; below a
// walked folder each step is opened without following a link, so that a folder put in place of another
// since the walk is never entered. Returns why the file is refused, or "".
std::string OpenSourceFolder(BatchRun& run, const BatchSource& source) {
  std::string folder = FolderOf(source.path);
  OpenedFolder& opened = run.sourceFolder;
  if (opened.Holds(folder)) return "";
  opened.Reset(folder);
  std::string named = IsWalked(source) ? source.path.substr(0, source.placeStart) : folder;
  if (!IsWalked(source)) {
    if (int error = opened.handle.Open(named.empty() ? "." : named, FileAccess::Folder); error != 0) {
      ThrowOpenError(source.path, error);
    }
    return "";
  }
  File walked;
  if (int error = walked.Open(named, FileAccess::Folder); error != 0) ThrowOpenError(source.path, error);
  std::string below = FolderOf(std::string(run.list->PlaceOf(source)));
  std::size_t failedStep = 0;
  int error = opened.handle.OpenFolderBelow(walked, below.empty() ? "." : below, folder,
                                            FolderMaking::OpenOnly, failedStep);
  if (error == ELOOP) return "Folder '" + ShownFolder(named + below.substr(0, failedStep)) + "' is a link";
  if (error != 0) ThrowOpenError(source.path, error);
  return "";
}

// The folder of a result under the output folder, made where it is missing. The output folder is the
// user's and is followed as named; each folder below it is opened, or made, without following a link.
// Returns why the file is refused, or "".
std::string OpenOutputFolder(BatchRun& run, const BatchSource& source) {
  std::string prefix = OutputPrefix(run.outputFolder);
  std::string below = FolderOf(std::string(run.list->PlaceOf(source)));
  OpenedFolder& opened = run.outputBelow;
  if (opened.Holds(prefix + below)) return "";
  opened.Reset(prefix + below);
  if (!run.outputRoot.IsOpen()) {
    MakeFolders(prefix);
    if (int error = run.outputRoot.Open(prefix, FileAccess::Folder); error != 0) {
      throw TarvelError("Cannot create folder " + ShownFolder(prefix) + " (" + std::strerror(error) + ")",
                        error);
    }
  }
  std::size_t failedStep = 0;
  int error = opened.handle.OpenFolderBelow(run.outputRoot, below.empty() ? "." : below, prefix + below,
                                            FolderMaking::MakeMissing, failedStep);
  std::string step = prefix + below.substr(0, failedStep);
  if (error == ELOOP) return "Output folder '" + ShownFolder(step) + "' is a link";
  if (error != 0) {
    throw TarvelError("Cannot create folder " + ShownFolder(step) + " (" + std::strerror(error) + ")", error);
  }
  return "";
}

bool NameIsTaken(int folder, const char* name) {
  struct stat entry {};
  return ::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The working file is released between the copy and the placement, so another run in the same folder
// could take it meanwhile, and one run would put the other's result in place of its own source. One run
// at a time holds the folder, for as long as its files follow one another there; another run waits for
// it, so that runs in one folder take turns, and says so once it has waited a second. A folder that cannot
// be locked is used without.
void HoldFolder(BatchWindow& window, OpenedFolder& folder) {
  if (folder.locked) return;
  auto start = std::chrono::steady_clock::now();
  auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(FirstLookAgain);
  bool told = false;
  int error = 0;
  while ((error = folder.handle.TryLock()) == EWOULDBLOCK) {
    ThrowIfStopRequested();
    if (!told && std::chrono::steady_clock::now() - start >= WaitBeforeTelling) {
      window.ReportWaiting(ShownFolder(folder.path));
      told = true;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::milliseconds>(LongestLookAgain));
  }
  if (error != 0) return;
  folder.locked = true;
  int fd = folder.handle.Descriptor();
  folder.workNamesFree = !NameIsTaken(fd, WorkFileName) && !NameIsTaken(fd, ReservedWorkFileName);
}

// A source that is one of the working-file names of its result's folder, or that one of them leads to,
// would be written over by its own result. In a dry run the folder may not be there: it is looked at by
// its path.
void RefuseWorkingFilesAsSource(const File& input, int folder, const std::string& folderPath) {
  for (const char* name : {WorkFileName, ReservedWorkFileName}) {
    std::string entry = folder == AT_FDCWD ? folderPath + name : name;
    struct stat status {};
    if (::fstatat(folder, entry.c_str(), &status, 0) == 0 &&
        FileState::Of(status).IsSameFile(input.Opened())) {
      std::string path = folderPath + name;
      throw TarvelError("Cannot create file " + path, EBUSY, "it is the file being converted");
    }
  }
}

void OpenSource(File& input, const File& folder, const BatchSource& source) {
  FinalLink link = IsWalked(source) ? FinalLink::OnlyToRegularFile : FinalLink::Follow;
  if (int error = input.OpenIn(folder, BareName(source.path), source.path, FileAccess::Read, link);
      error != 0) {
    ThrowOpenError(source.path, error);
  }
}

std::string LogNameOf(const std::string& source, const BatchOptions& options) {
  return options.logPaths ? source : BareName(source);
}

void LogLine(BatchWindow& window, const std::string& logName, const std::string& text) {
  window.AddToLog("'" + logName + "': " + text);
}

void Reject(BatchWindow& window, const BatchRun& run, FileReport& report, const std::string& reason) {
  report.status = FileStatus::Rejected;
  report.reason = reason;
  report.output.clear();
  LogLine(window, run.logName, reason);
}

// A source whose contents the rules refuse, told by the line that the rejection rules give it.
void RejectContents(BatchWindow& window, const BatchRun& run, FileReport& report, const std::string& reason) {
  LogLine(window, run.logName, RejectionText(reason));
  report.status = FileStatus::Rejected;
  report.reason = reason;
  report.output.clear();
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
std::optional<std::string> WriteWorkingFile(File& input, const ConversionPlan& plan, WorkingFile& work,
                                            std::uint8_t* buffer) {
  bool mustShare = plan.reflink == Reflink::Always;
  if (mustShare && !input.CanShareBlocks()) return "the file system cannot share blocks";
  work.Create(input, input.Opened().mode & PermissionBits);
  SharingOutcome sharing = WriteResult(input, plan, work.Handle(), buffer);
  if (!mustShare || sharing.copied == 0) return std::nullopt;
  return "the file system copied " + std::to_string(sharing.copied) + " of " +
         std::to_string(sharing.shareable) + " bytes";
}

// Whether the name leads to the source, after a link.
bool LeadsToSource(const File& folder, const std::string& name, const File& input) {
  struct stat status {};
  return ::fstatat(folder.Descriptor(), name.c_str(), &status, 0) == 0 &&
         FileState::Of(status).IsSameFile(input.Opened());
}

[[noreturn]] void ThrowPlacementError(const WorkingFile& work, const ResultTarget& target,
                                      const TarvelError& failure) {
  int error = failure.SystemError();
  throw TarvelError("Cannot rename file " + work.Path() + " to " + target.Path() + " (" +
                        (error != 0 ? std::strerror(error) : failure.what()) + ")",
                    error);
}

// Gives the result what the source it is about to replace was, so that only its audio changes: the owner
// and the group where the process may set them, the extended attributes and the ACL, and the permission
// bits; setuid and setgid only where both the owner and the group were kept, as `cp -p` has it, since they
// would otherwise grant another user's rights. The times are those of the write, unless `preserve`. The
// bits go last, as setting an ACL changes them. Then the result is flushed to the disk. A file system that
// gives every file the same bits (FAT through FUSE) may have no way to set them at all. Returns the
// attributes that the result's file system refused.
std::vector<LostAttribute> PrepareReplacement(File& result, const File& input, bool preserve) {
  const FileState& source = input.Opened();
  bool ownerKept = KeepOwner(result, source);
  std::vector<LostAttribute> lost = CopyAttributes(input, result);
  unsigned mode = ownerKept ? source.mode : source.mode & ~static_cast<unsigned>(S_ISUID | S_ISGID);
  if (result.Mode() != mode) result.SetMode(mode);
  if (preserve) KeepTimes(result, source);
  result.Sync();
  return lost;
}

// With `preserve`, a new result takes its source's owner and group where the process may set them, and
// its times, as `cp -p` gives them; its permission bits stay those of every new result.
void PreserveInNewResult(File& result, const File& input) {
  KeepOwner(result, input.Opened());
  KeepTimes(result, input.Opened());
}

// A result whose name is free takes it by a rename that cannot replace anything; only a name that is taken
// must be told apart from the source. When it replaces the source, the result first takes what the source
// was and reaches the disk, and the folder is flushed after the rename, so that the source is never lost,
// not even to a crash. The working file is closed, and so checked, before it takes the name.
// Returns false, and places nothing, when the source is to be replaced but is no longer the file that was
// read: another program has written to it or put another file in its place since it was opened, and the
// result of the old one would lose that update. `lost` receives the attributes that a replacement could
// not keep.
bool PlaceResult(WorkingFile& work, const OpenedFolder& folder, const ResultTarget& target, const File& input,
                 bool replacing, const BatchOptions& options, std::vector<LostAttribute>& lost) {
  File& result = work.Handle();
  if (!replacing) {
    try {
      if (options.preserve) PreserveInNewResult(result, input);
    } catch (const TarvelError& failure) {
      ThrowPlacementError(work, target, failure);
    }
    result.Close();
    if (work.PlaceAs(target.name, target.Path(), false)) return true;
    replacing = LeadsToSource(folder.handle, target.name, input);
    int error = replacing ? result.OpenIn(folder.handle, WorkFileName, work.Path(), FileAccess::Update,
                                          FinalLink::OnlyToRegularFile)
                          : 0;
    if (error != 0) ThrowPlacementError(work, target, TarvelError(std::strerror(error), error));
  }
  if (replacing) {
    try {
      lost = PrepareReplacement(result, input, options.preserve);
      result.Close();
    } catch (const TarvelError& failure) {
      ThrowPlacementError(work, target, failure);
    }
    if (options.beforeReplacing) options.beforeReplacing();
    struct stat now {};
    if (::fstatat(folder.handle.Descriptor(), target.name.c_str(), &now, 0) != 0 ||
        !FileState::Of(now).IsUnchanged(input.Opened())) {
      return false;
    }
  }
  work.PlaceAs(target.name, target.Path(), true);
  if (replacing) FlushFolder(folder.handle, folder.path);
  return true;
}

// A file of several names would keep its audio under the others, and the replacement would part them.
std::string HardLinksRefusal(const File& input) {
  std::uint64_t links = input.Opened().links;
  if (links <= 1) return "";
  return "Has " + std::to_string(links) + " hard links; replacing it would leave the others untrimmed";
}

// A file is named through a link only where the user or the list named it so: a link that a walk meets may
// have been put there by anyone, and the file it leads to may lie anywhere.
constexpr const char* WalkedLinkRefusal =
    "Is a link; a file found in a folder is not replaced through a link";

bool IsLink(const File& folder, const std::string& name) {
  struct stat entry {};
  return ::fstatat(folder.Descriptor(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(entry.st_mode);
}

bool IsSameFolder(const File& a, const File& b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a.Descriptor(), &first) == 0 && ::fstat(b.Descriptor(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// A source named by a symbolic link is replaced where the link leads, as an editor saves it: the link stays
// a link, and the file that was read takes its result by the one rename in its own folder, which holds the
// working file. The file is the one that the open reached, as the system names it, not the link read
// again. Returns the folder of the result, `sourceFolder` where the link lies beside its file.
OpenedFolder& LinkedFileFolder(BatchWindow& window, const File& input, OpenedFolder& sourceFolder,
                               OpenedFolder& linked, ResultTarget& target) {
  std::string opened = "/proc/self/fd/" + std::to_string(input.Descriptor());
  std::string path(PATH_MAX, '\0');
  ssize_t length = ::readlink(opened.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) ThrowOpenError(input.Path(), errno);
  path.resize(static_cast<std::size_t>(length));
  target.folder = FolderOf(path);
  target.name = BareName(path);
  linked.Reset(target.folder);
  if (int error = linked.handle.Open(OpenableFolderOf(path), FileAccess::Folder); error != 0)
    ThrowOpenError(input.Path(), error);
  if (IsSameFolder(linked.handle, sourceFolder.handle)) return sourceFolder;
  // One folder held at a time, so that two runs that replace through links the other way round never wait
  // for each other: the source's folder, where nothing is made now, is let go and opened again for the
  // next file.
  sourceFolder.Reset(sourceFolder.path);
  HoldFolder(window, linked);
  if (!linked.workNamesFree) RefuseWorkingFilesAsSource(input, linked.handle.Descriptor(), linked.path);
  return linked;
}

// Plans one source and, unless the batch is a dry run, writes its result and puts it in place.
void ConvertFile(BatchWindow& window, const BatchSource& batchSource, const FileSettings& settings,
                 BatchRun& run, FileReport& report) {
  const std::string& source = batchSource.path;
  bool intoOutputFolder = !run.outputFolder.empty();
  std::string refused = OpenSourceFolder(run, batchSource);
  if (refused.empty() && intoOutputFolder && !run.options.dryRun)
    refused = OpenOutputFolder(run, batchSource);
  if (!refused.empty()) return Reject(window, run, report, refused);
  OpenedFolder& resultFolder = intoOutputFolder ? run.outputBelow : run.sourceFolder;
  if (!run.options.dryRun) HoldFolder(window, resultFolder);

  WorkBuffer buffer = AllocateWorkBuffer();
  File input;
  OpenSource(input, run.sourceFolder.handle, batchSource);
  if (run.options.dryRun) {
    std::string folder = intoOutputFolder ? FolderOf(PathInOutputFolder(batchSource, run)) : FolderOf(source);
    RefuseWorkingFilesAsSource(input, AT_FDCWD, folder);
  } else if (!resultFolder.workNamesFree) {
    RefuseWorkingFilesAsSource(input, resultFolder.handle.Descriptor(), resultFolder.path);
  }
  report.sourceBytes = input.Size();
  std::variant<ConversionPlan, Rejection> planned =
      PlanConversion(input, settings.rules, settings.cut, buffer.get(), run.options.reflink);
  if (const auto* rejection = std::get_if<Rejection>(&planned)) {
    RejectContents(window, run, report, rejection->reason);
    report.takenByAnyRules = settings.rules == LayoutRules::Canonical && TakenByAnyRules(input);
    return;
  }
  const ConversionPlan& plan = std::get<ConversionPlan>(planned);
  ReportPlan(report, plan);
  bool createNewFiles = window.ReadCreateNewFiles();
  ResultTarget target = TargetOf(batchSource, createNewFiles, run);
  report.output = target.Path();
  bool replacing = !intoOutputFolder && !createNewFiles;
  if (std::string refusal = replacing ? HardLinksRefusal(input) : ""; !refusal.empty()) {
    return Reject(window, run, report, refusal);
  }
  bool throughLink = replacing && IsLink(run.sourceFolder.handle, BareName(source));
  if (throughLink && IsWalked(batchSource)) return Reject(window, run, report, WalkedLinkRefusal);
  if (run.options.dryRun) {
    LogConversion(window, run.logName, plan, target.logName, "New file would be");
    report.status = FileStatus::WouldConvert;
    return;
  }
  // A replacement that would change nothing leaves the file as it is, its times and identity too, so that
  // a second run over trimmed files only reads them.
  if (replacing && ResultEqualsSource(input, plan, buffer.get())) {
    LogConversion(window, run.logName, plan, target.logName, "New file is");
    report.status = FileStatus::Converted;
    return;
  }
  OpenedFolder linked;
  OpenedFolder& placeFolder =
      throughLink ? LinkedFileFolder(window, input, run.sourceFolder, linked, target) : resultFolder;
  WorkingFile work(placeFolder.handle, placeFolder.path);
  std::optional<std::string> unshared;
  try {
    unshared = WriteWorkingFile(input, plan, work, buffer.get());
  } catch (const TarvelError& error) {
    if (!error.RejectsFile()) throw;
    // Rejected as its plan would have been; the working file goes with `work`.
    RejectContents(window, run, report, error.what());
    return;
  }
  if (unshared) return Reject(window, run, report, "Cannot share blocks with the source (" + *unshared + ")");
  ThrowIfStopRequested();
  std::vector<LostAttribute> lost;
  if (!PlaceResult(work, placeFolder, target, input, replacing, run.options, lost)) {
    return Reject(window, run, report, "Changed while it was being converted");
  }
  LogConversion(window, run.logName, plan, target.logName, "New file is");
  if (!lost.empty()) window.ReportWarning(LostAttributesText(run.logName, lost));
  report.status = FileStatus::Converted;
}

// As `cp -u` has it: a result is up to date where its time of modification is not before its source's.
bool IsNotOlder(const timespec& made, const timespec& changed) {
  return made.tv_sec != changed.tv_sec ? made.tv_sec > changed.tv_sec : made.tv_nsec >= changed.tv_nsec;
}

// A result that is a file, links followed, and not older than its source.
bool IsUpToDate(BatchRun& run, const std::string& result, const std::string& source) {
  struct stat resultStatus {};
  struct stat sourceStatus {};
  if (!run.results.Stat(result, resultStatus) || !S_ISREG(resultStatus.st_mode)) return false;
  if (!run.sources.Stat(source, sourceStatus)) return false;
  return IsNotOlder(resultStatus.st_mtim, sourceStatus.st_mtim);
}

// With `update`, skips a source whose result is up to date; returns whether it did. `foundUpToDate` is what
// the check of the list found, for the result beside its source in the new-files mode or under the output
// folder; where it found none, the result is looked at now, since an earlier file of the batch may have
// made it.
bool SkipUpToDate(BatchWindow& window, BatchRun& run, const BatchSource& source, bool foundUpToDate,
                  FileReport& report) {
  if (!run.options.update) return false;
  bool createNewFiles = window.ReadCreateNewFiles();
  ResultTarget target = TargetOf(source, createNewFiles, run);
  bool found = foundUpToDate && (createNewFiles || !run.outputFolder.empty());
  if (!found && !IsUpToDate(run, target.Path(), source.path)) return false;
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

// Why a source is rejected before it is opened, for what its result would be written over.
enum class Clash : std::uint8_t {
  None,
  ResultOfAnother,  // under an output folder, the result of a source before it in the list
  AnotherFile,      // another file of the batch, which would be lost, or read after it was written over
};

// What the check of the list, made before any file is converted, found for one source.
struct ListCheck {
  Clash clash = Clash::None;
  bool upToDate = false;  // with `update`: its result was there, a file, and not older than the source
};

void RejectClash(BatchWindow& window, const BatchRun& run, const BatchSource& source, Clash clash,
                 FileReport& report) {
  report.status = FileStatus::Rejected;
  report.reason =
      clash == Clash::AnotherFile
          ? "Output '" + TargetOf(source, true, run).logName + "' is another file of this batch"
          : "Output '" + PathInOutputFolder(source, run) + "' is the result of another file of this batch";
  LogLine(window, run.logName, report.reason);
}

void RejectOutsideBase(BatchWindow& window, const BatchRun& run, FileReport& report) {
  report.status = FileStatus::Rejected;
  report.reason = "Not under the base folder '" + run.options.listBase + "' (see --base)";
  LogLine(window, run.logName, report.reason);
}

// A file that a name leads to, for the source at `source` of the list: its inode, and its device by the
// number that the keys' DeviceTable gives it, so that a key is 16 bytes where the device itself would make
// it 24, a list's keys being held whole while it is checked.
struct FileKey {
  ino_t inode = 0;
  std::uint32_t device = 0;
  std::uint32_t source = 0;

  bool operator<(const FileKey& other) const {
    return device != other.device ? device < other.device
           : inode != other.inode ? inode < other.inode
                                  : source < other.source;
  }
};

static_assert(sizeof(FileKey) <= 16, "a key is an inode and two small numbers");

// The sources that a key can name.
constexpr std::size_t MostKeyedSources = std::numeric_limits<std::uint32_t>::max();

// The devices of a part's keys, each by a number in the order first met. A list's files lie on a few
// devices, most often one, so each is found by looking through them. Once made, it is read by both
// threads of the check at once, and so is never changed by a look.
class DeviceTable {
 public:
  std::uint32_t NumberOf(dev_t device) {
    if (std::optional<std::uint32_t> number = Find(device)) return *number;
    devices_.push_back(device);
    return static_cast<std::uint32_t>(devices_.size() - 1);
  }

  // The number of `device`, or nothing where none of the keys lies on it.
  std::optional<std::uint32_t> Find(dev_t device) const {
    auto found = std::find(devices_.begin(), devices_.end(), device);
    if (found == devices_.end()) return std::nullopt;
    return static_cast<std::uint32_t>(found - devices_.begin());
  }

 private:
  std::vector<dev_t> devices_;
};

// A name that leads to no file yet, by its path with its folder's links resolved, for the source at
// `source`.
struct PathKey {
  std::string path;
  std::size_t source = 0;

  bool operator<(const PathKey& other) const {
    return path != other.path ? path < other.path : source < other.source;
  }
};

// The folder of a path with its links resolved, kept from one name to the next, since a batch names the
// files of one folder together.
class ResolvedPaths {
 public:
  std::string Of(const std::string& path) {
    std::string folder = OpenableFolderOf(path);
    if (folder != folder_ || resolved_.empty()) {
      char* resolved = ::realpath(folder.c_str(), nullptr);
      resolved_ = resolved != nullptr ? resolved : folder;
      std::free(resolved);
      folder_ = folder;
    }
    return resolved_ + "/" + BareName(path);
  }

 private:
  std::string folder_;
  std::string resolved_;
};

// Who holds the keys equal to a probe, for the source at `source`: another source, and the source itself.
struct Holders {
  bool other = false;
  bool own = false;

  // A result that another source's name leads to, and none of its own: a result written over its own
  // source is a replacement, which is safe.
  bool OtherOnly() const { return other && !own; }
};

// Adds the holders of the keys equal to `probe`, whose source is 0 so that it sorts first among them.
template <typename Key, typename Same>
void AddHolders(const std::vector<Key>& keys, const Key& probe, std::size_t source, Same same,
                Holders& holders) {
  for (auto it = std::lower_bound(keys.begin(), keys.end(), probe); it != keys.end() && same(*it); ++it) {
    (it->source == source ? holders.own : holders.other) = true;
  }
}

// What the check of the list looked up of one name, once, and shares between the check for clashes and
// the one of `update`: lstat()'s answer, and stat()'s, which is the same unless the name is a link.
struct LookedUp {
  bool found = false;  // lstat() succeeded; otherwise errno was `error`
  int error = 0;
  struct stat named {};
  bool followed = false;  // `target` holds stat()'s answer: the name is no link, or one that leads somewhere
  struct stat target {};
};

LookedUp LookUp(PathLookup& lookup, const std::string& path) {
  LookedUp looked;
  looked.found = lookup.LinkStat(path, looked.named);
  if (!looked.found) {
    looked.error = errno;
    return looked;
  }
  looked.followed = !S_ISLNK(looked.named.st_mode);
  if (looked.followed) {
    looked.target = looked.named;
  } else {
    looked.followed = lookup.Stat(path, looked.target);
  }
  return looked;
}

// A time of modification in nanoseconds since 1970, held for each source between the pass over the sources
// and the one over their results, in a fourth of the room of a whole `stat`; a time that does not fit is
// none, and leaves the check of `update` to the source's turn.
constexpr std::int64_t NoTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t NanosecondsPerSecond = 1000000000;

// The seconds whose nanoseconds fit, either side of 1970: some 292 years.
constexpr std::int64_t FurthestSecond = std::numeric_limits<std::int64_t>::max() / NanosecondsPerSecond - 1;

std::int64_t NanosecondsOf(const timespec& time) {
  if (time.tv_sec > FurthestSecond || time.tv_sec < -FurthestSecond) return NoTime;
  return static_cast<std::int64_t>(time.tv_sec) * NanosecondsPerSecond + time.tv_nsec;
}

// The time that NanosecondsOf held, as the system gives it: whole seconds rounded down, so that the
// nanoseconds stay in [0, 1e9) before 1970 too.
timespec TimeOf(std::int64_t nanoseconds) {
  std::int64_t seconds = nanoseconds / NanosecondsPerSecond;
  if (nanoseconds % NanosecondsPerSecond < 0) --seconds;
  timespec time{};
  time.tv_sec = static_cast<time_t>(seconds);
  time.tv_nsec = static_cast<long>(nanoseconds - seconds * NanosecondsPerSecond);
  return time;
}

// With `update`, whether the result that the check of the list found is up to date, as IsUpToDate has it.
bool IsFoundUpToDate(const LookedUp& result, std::int64_t sourceTime) {
  if (sourceTime == NoTime || !result.followed || !S_ISREG(result.target.st_mode)) return false;
  return IsNotOlder(result.target.st_mtim, TimeOf(sourceTime));
}

// The keys of the sources of one part of the list, each sorted.
struct SourceKeys {
  std::vector<FileKey> files;
  DeviceTable devices;  // of `files`
  std::vector<PathKey> missing;
};

// Whether a source is looked up at all: a walked `_NAME` beside its `NAME` is the result of an earlier
// run, there to be replaced, and a folder that could not be read is no file.
bool IsLookedUp(const SourceEntry& source) { return !source.earlierResult && source.folderError == 0; }

// Looks up the sources at [begin, end) of the list: the file each name is, and the one it leads to, or
// its resolved path where it is missing; and with `update`, the time of the file it leads to.
void LookUpSources(const SourceList& list, std::size_t begin, std::size_t end, SourceKeys& keys,
                   std::vector<std::int64_t>& sourceTimes) {
  // Room for a key a source from the start, since growing by doubling would hold the old keys beside the
  // new for a while; only a link adds one more.
  keys.files.reserve(end - begin);
  ResolvedPaths resolved;
  // Nothing is made while the list is checked, so a folder found missing stays so for the names in it.
  PathLookup lookup(PathLookup::Absence::Kept);
  for (std::size_t i = begin; i < end; ++i) {
    if (!IsLookedUp(list.files[i])) continue;
    std::string path(list.PathOf(list.files[i]));
    LookedUp looked = LookUp(lookup, path);
    if (!looked.found) {
      if (looked.error == ENOENT) keys.missing.push_back({resolved.Of(path), i});
      continue;
    }
    auto source = static_cast<std::uint32_t>(i);  // FindOtherFiles keeps to MostKeyedSources
    keys.files.push_back({looked.named.st_ino, keys.devices.NumberOf(looked.named.st_dev), source});
    if (S_ISLNK(looked.named.st_mode) && looked.followed)
      keys.files.push_back({looked.target.st_ino, keys.devices.NumberOf(looked.target.st_dev), source});
    if (!sourceTimes.empty() && looked.followed) sourceTimes[i] = NanosecondsOf(looked.target.st_mtim);
  }
  std::sort(keys.files.begin(), keys.files.end());
  std::sort(keys.missing.begin(), keys.missing.end());
}

// Looks up the results of the sources at [begin, end) of the list, against the keys of every part: which
// is another file of the batch, and with `update`, which is up to date.
void LookUpResults(const SourceList& list, const BatchRun& run, std::size_t begin, std::size_t end,
                   const std::vector<SourceKeys>& parts, const std::vector<std::int64_t>& sourceTimes,
                   std::vector<ListCheck>& checks) {
  bool anyMissing =
      std::any_of(parts.begin(), parts.end(), [](const SourceKeys& part) { return !part.missing.empty(); });
  ResolvedPaths resolved;
  PathLookup lookup(PathLookup::Absence::Kept);
  for (std::size_t i = begin; i < end; ++i) {
    const SourceEntry& source = list.files[i];
    if (!IsLookedUp(source) || source.placeKind == PlaceKind::OutsideBase) continue;
    std::string target = TargetOf(list.At(i), true, run).Path();
    LookedUp looked = LookUp(lookup, target);
    Holders holders;
    if (looked.found) {
      for (const SourceKeys& part : parts) {
        std::optional<std::uint32_t> device = part.devices.Find(looked.named.st_dev);
        if (!device) continue;  // no source of the part lies on the result's device
        FileKey probe{looked.named.st_ino, *device, 0};
        AddHolders(
            part.files, probe, i,
            [&](const FileKey& key) { return key.device == probe.device && key.inode == probe.inode; },
            holders);
      }
      if (!sourceTimes.empty()) checks[i].upToDate = IsFoundUpToDate(looked, sourceTimes[i]);
    } else if (anyMissing) {
      PathKey probe{resolved.Of(target), 0};
      for (const SourceKeys& part : parts) {
        AddHolders(
            part.missing, probe, i, [&](const PathKey& key) { return key.path == probe.path; }, holders);
      }
    }
    if (holders.OtherOnly()) checks[i].clash = Clash::AnotherFile;
  }
}

// Below this many names a list is looked up on one thread: on a host of this machine's kind a thread takes
// up to a millisecond to start, as long as some four hundred look-ups take.
constexpr std::size_t NamesForTwoThreads = 4096;

// Runs `part(begin, end, index)` over the positions [0, count), in two parts on two threads where there
// are enough of them, so that their look-ups, whose cost is the system's own, share two cores. Where no
// thread is to be had, the calling thread runs both. A failure on either thread is raised here.
template <typename Part>
void InParts(std::size_t count, Part part) {
  std::size_t middle = count >= NamesForTwoThreads ? count / 2 : count;
  std::exception_ptr failure;
  std::thread helper;
  if (middle < count) {
    try {
      helper = std::thread([&] {
        try {
          part(middle, count, 1);
        } catch (...) {
          failure = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    }
  }
  try {
    part(0, middle, 0);
    if (middle < count && !helper.joinable()) part(middle, count, 1);
  } catch (...) {
    if (helper.joinable()) helper.join();
    throw;
  }
  if (helper.joinable()) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// Which sources would write their result over another file of the batch, in the new-files mode and under
// an output folder: `a.wav` whose result `_a.wav` is named too, or `a.wav` under `-o out` beside
// `out/a.wav`. The source whose result it is, not the other, is rejected, whatever their order, so that no
// file of the batch is written over before it is read or instead of being read. A result that exists is
// compared by its file, against each source's name and the file it leads to; one that does not by its
// resolved path, against the sources that do not exist either. With `update`, the same look-ups tell which
// results are up to date, so that each name of the batch is looked up once. The sources are all looked up
// before the first result.
void FindOtherFiles(const SourceList& list, const BatchRun& run, std::vector<ListCheck>& checks) {
  std::size_t count = list.files.size();
  if (count < 2) return;
  if (count > MostKeyedSources) {
    throw TarvelError("Cannot check a batch of more than " + std::to_string(MostKeyedSources) + " files");
  }
  std::vector<SourceKeys> parts(2);
  std::vector<std::int64_t> sourceTimes(run.options.update ? count : 0, NoTime);
  InParts(count, [&](std::size_t begin, std::size_t end, std::size_t index) {
    LookUpSources(list, begin, end, parts[index], sourceTimes);
  });
  InParts(count, [&](std::size_t begin, std::size_t end, std::size_t) {
    LookUpResults(list, run, begin, end, parts, sourceTimes, checks);
  });
}

// Which sources of a batch under an output folder would be written to the result of a source before
// them in the list, so that no two sources of the batch are written to one result. Found once for the
// whole list by sorting its positions by place, which takes a few bytes a file while it runs and a bit a
// file after, where a set of the places claimed so far held some fifty bytes a file to the batch's end.
// A source already rejected claims no place.
void FindClashes(const SourceList& list, std::vector<ListCheck>& checks) {
  const std::vector<SourceEntry>& sources = list.files;
  std::vector<std::size_t> order;
  order.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (!sources[i].earlierResult && sources[i].placeKind != PlaceKind::OutsideBase &&
        checks[i].clash == Clash::None)
      order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    int compared = list.PlaceOf(sources[a]).compare(list.PlaceOf(sources[b]));
    return compared != 0 ? compared < 0 : a < b;
  });
  for (std::size_t k = 1; k < order.size(); ++k) {
    if (list.PlaceOf(sources[order[k]]) == list.PlaceOf(sources[order[k - 1]]))
      checks[order[k]].clash = Clash::ResultOfAnother;
  }
}

// What each source's result would be written over, with the results beside their sources in the
// new-files mode or under an output folder, and which of those results are up to date; nothing in the
// replace mode.
std::vector<ListCheck> CheckList(const SourceList& list, const BatchRun& run, bool newFilesBeside) {
  std::vector<ListCheck> checks(list.files.size());
  if (!run.outputFolder.empty() || newFilesBeside) FindOtherFiles(list, run, checks);
  if (!run.outputFolder.empty()) FindClashes(list, checks);
  return checks;
}

// The error is reported as the batch's last file, with the file it struck, if any.
[[noreturn]] void ReportErrorAndEndBatch(BatchWindow& window, FileReport& report, const TarvelError& error) {
  report.status = FileStatus::Error;
  report.reason = error.what();
  report.output.clear();
  window.ReportFile(report);
  throw error;
}

// The message with the system's reason, where the message does not end with it already.
std::string MessageWithReason(const TarvelError& error) {
  if (!error.Reason().empty()) return error.Explained();
  std::string message = error.what();
  if (error.SystemError() == 0) return message;
  std::string reason = std::string(" (") + std::strerror(error.SystemError()) + ")";
  bool given = message.size() >= reason.size() &&
               message.compare(message.size() - reason.size(), reason.size(), reason) == 0;
  return given ? message : message + reason;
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
  std::optional<NameBlock> chosen = window.ChooseNames();
  if (!chosen) return {};
  BatchRun run{options, window.ReadOutputFolder(), "", {}, {}, {}};
  // Results beside their sources are told apart only in the new-files mode, as it stands when the list is
  // taken.
  WalkRules walkRules{
      run.outputFolder.empty() && window.ReadCreateNewFiles(), run.outputFolder,  options.firstListed,
      run.outputFolder.empty() ? "" : options.listBase,        options.keepGoing, options.noFolders,
      [&window] { return window.ReadAcceptAnyWav(); }};
  SourceList list;
  try {
    list = ListSources(std::move(*chosen), walkRules);
  } catch (const TarvelError& error) {
    FileReport report;
    ReportErrorAndEndBatch(window, report, error);
  }

  run.list = &list;
  std::vector<ListCheck> checks = CheckList(list, run, walkRules.skipEarlierResults);
  const std::vector<SourceEntry>& sources = list.files;
  window.ShowProgress();
  BatchOutcome outcome;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const BatchSource source = list.At(i);
    window.SetProgress(ProgressPosition(i, sources.size()));
    CutRules cut{window.ReadSilenceThreshold(), window.ReadCutDurations(), window.ReadCutOptions()};
    FileSettings settings{cut, window.ReadAcceptAnyWav() ? LayoutRules::AnyWav : LayoutRules::Canonical};
    FileReport report;
    report.file = source.path;
    report.position = i + 1;
    report.batchSize = sources.size();
    run.logName = LogNameOf(source.path, options);
    ThrowIfStopRequested();
    try {
      if (source.folderError != 0) {
        throw FolderReadError(source.path, source.folderError);
      } else if (source.earlierResult) {
        SkipEarlierResult(window, run, source.path, report);
      } else if (source.placeKind == PlaceKind::OutsideBase) {
        RejectOutsideBase(window, run, report);
      } else if (checks[i].clash != Clash::None) {
        RejectClash(window, run, source, checks[i].clash, report);
      } else if (!SkipUpToDate(window, run, source, checks[i].upToDate, report)) {
        ConvertFile(window, source, settings, run, report);
      }
    } catch (const TarvelError& error) {
      if (StopRequested()) throw;  // a stop ends the batch where it is: the file is not done, nor failed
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
