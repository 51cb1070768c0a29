#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "BatchWindow.h"
#include "File.h"
#include "Reflink.h"

namespace tarvel {

// How a batch runs. A dry run plans every file and logs what it would do, and writes nothing. `reflink`
// applies to the files read by the any-file rules, the only ones whose result can take a pad; with Always
// a file whose blocks cannot be shared fails with one log line, and the batch goes on.
//
// The rest serve runs over datasets, which the command line makes:
// - `keepGoing`: an error that would end the batch fails only its file, with one log line, and the batch
//   goes on;
// - `update`: a source whose result exists and is not older than it is skipped, as `cp -u` skips it;
// - `logPaths`: each log line names its file by its path as walked or listed, not by its bare name;
// - `firstListed` and `listBase`: the chosen files from `firstListed` on are the names of a list, and under
//   an output folder each goes to its path below `listBase`, or is rejected where it lies outside it.
struct BatchOptions {
  bool dryRun = false;
  Reflink reflink = Reflink::Never;
  bool keepGoing = false;
  bool update = false;
  bool logPaths = false;
  std::size_t firstListed = std::numeric_limits<std::size_t>::max();
  std::string listBase = {};
  bool noFolders = false;  // the front end has refused every chosen folder: none is looked up again
  // Each result also takes its source's times, and its owner and group where the process may set them.
  bool preserve = false;
  // For tests: called just before a replacement's last look at its source, as another program's write
  // could come there.
  std::function<void()> beforeReplacing = {};
};

struct BatchOutcome {
  int converted = 0;
  int rejected = 0;
  int skipped = 0;
  int failed = 0;           // the files that an error failed, with `keepGoing`
  int takenByAnyRules = 0;  // the rejected files that the rules of any PCM file would take
};

// Asks the front end for files, lists them with the files of each chosen folder, and trims each into a file
// beside it, or in its place. A rejected file costs one log line and the batch goes on; any other failure
// raises TarvelError and ends the batch, with every source as it was or replaced by its complete result.
BatchOutcome RunBatch(BatchWindow& window, const BatchOptions& options = {});

// The log's words for one file, after its name: what the counts of frames removed are called in a file
// of `channels` channels, and the text of a rejection for `reason`.
const char* RemovedFramesName(std::uint16_t channels);
std::string RejectionText(const std::string& reason);

// Whether the rules of any PCM file ("Accept any PCM file", --any) take the open source, which the one
// canonical layout rejected: what a front end tells the user, so that the option is found.
bool TakenByAnyRules(File& source);

// The progress shown while the file at `index` (from 0) of `count` is converted.
int ProgressPosition(std::size_t index, std::size_t count);

}  // namespace tarvel
