#pragma once

#include <array>
#include <cstdint>
#include <variant>

#include "AudioLayout.h"
#include "FieldEdits.h"
#include "File.h"
#include "ReadAhead.h"

namespace tarvel {

// Wave64's chunks are named by GUIDs; this is the one its files start with.
inline constexpr std::array<std::uint8_t, 16> Wave64RiffGuid{0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// The Wave64 reader: the `riff` GUID, a 64-bit size, the `wave` GUID, then chunks of a GUID, a 64-bit
// size that counts the 24-byte header, and the payload, each starting on a multiple of 8 bytes.
std::variant<AudioLayout, Rejection> ReadWave64(File& source);
void EditWave64Fields(ReadAhead& source, const AudioLayout& layout, const CutPositions& cut,
                      std::uint64_t from, std::uint64_t to, FieldEdits& edits);

}  // namespace tarvel
