#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::fuzz {

using Bytes = std::vector<std::uint8_t>;

// What a plain reference makes of a source: the finished file and the frames cut from each end.
struct Trimmed {
  Bytes bytes;  // the finished file, size fields rewritten
  std::int64_t leading = 0;
  std::int64_t trailing = 0;
  bool stereo = true;  // whose log line counts stereo samples rather than frames
};

// A source that a reference turns down, with the reason its log line gives.
struct Rejected {
  std::string message;
};

}  // namespace tarvel::fuzz
