#pragma once

#include <cstdint>
#include <string>

#include "BatchWindow.h"
#include "Reflink.h"

namespace tarvel {

// How a batch runs. A dry run plans every file and logs what it would do, and writes nothing. `reflink`
// applies to the files read by the any-file rules, the only ones whose result can take a pad; with Always
// a file whose blocks cannot be shared fails with one log line, and the batch goes on.
struct BatchOptions {
  bool dryRun = false;
  Reflink reflink = Reflink::Never;
};

struct BatchOutcome {
  int converted = 0;
  int rejected = 0;
  int skipped = 0;
};

// Asks the front end for files, lists them with the files of each chosen folder, and trims each into a file
// beside it, or in its place. A rejected file costs one log line and the batch goes on; any other failure
// raises TarvelError and ends the batch, with every source as it was or replaced by its complete result.
BatchOutcome RunBatch(BatchWindow& window, const BatchOptions& options = {});

// The log's words for one file, after its name: what the counts of frames removed are called in a file
// of `channels` channels, and the text of a rejection for `reason`.
const char* RemovedFramesName(std::uint16_t channels);
std::string RejectionText(const std::string& reason);

// The progress shown while the file at `index` (from 0) of `count` is converted.
int ProgressPosition(std::size_t index, std::size_t count);

}  // namespace tarvel
