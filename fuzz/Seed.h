#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvel::fuzz {

// One source of the seed corpus; the seed writer puts the setting byte in front of it.
struct Seed {
  std::string name;
  std::vector<std::uint8_t> source;
};

}  // namespace tarvel::fuzz
