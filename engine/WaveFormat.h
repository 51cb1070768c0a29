#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "AudioLayout.h"
#include "ReadAhead.h"

namespace tarvel {

// The `fmt ` chunk of RIFF, RF64 and Wave64 alike: checks the first one and takes its sample format,
// channels and rate into the layout; returns why it does not fit, or nothing when it does.
std::optional<std::string_view> ReadWaveFormat(ReadAhead& source, std::uint64_t payload, std::uint64_t size,
                                               AudioLayout& layout);

}  // namespace tarvel
