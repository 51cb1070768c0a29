#pragma once

#include "FourCC.h"

namespace tarvel {

// The tags that the containers of the WAV family share: the RIFF form and its type, and the chunks that
// hold the format, the frames and the cue points. Wave64 names its chunks by the same codes in its GUIDs.
inline constexpr FourCC RiffTag{"RIFF"};
inline constexpr FourCC WaveTag{"WAVE"};
inline constexpr FourCC FormatTag{"fmt "};
inline constexpr FourCC DataTag{"data"};
inline constexpr FourCC CueTag{"cue "};

}  // namespace tarvel
