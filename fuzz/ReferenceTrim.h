#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tarvel::fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Trimmed {
  Bytes bytes;  // the finished file, size fields rewritten
  std::int64_t leading = 0;
  std::int64_t trailing = 0;
};

struct Rejected {
  std::string message;
};

// What the three passes make of `source`, worked out the slow and plain way: one frame at a time, the
// final block of the trailing search cut as its remaining-bytes loop cuts it. Sources too large for the
// size fields never reach it; the large-file tests cover them.
std::variant<Trimmed, Rejected> ReferenceTrim(const Bytes& source, std::int32_t threshold);

}  // namespace tarvel::fuzz
