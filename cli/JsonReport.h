#pragma once

#include <string>

#include "BatchWindow.h"

namespace tarvel {

// A file name or message as JSON can hold it without loss: valid UTF-8 as it is, and every other byte
// 0xXY as the lone surrogate U+DCXY, as a reader that decodes names with surrogate escapes expects.
// Written here as a code point of plane 16 that JsonLine turns into the escape "\udcxy".
std::string LosslessText(const std::string& bytes);

// The report of one file as one line of JSON, without the newline: `file`, `output`, `status`,
// `leading_frames`, `trailing_frames`, `frames_kept` and `reason`, null where they do not apply; then, for
// a planned file, `threshold`, and where the threshold followed the file `peak_db` and `floor_db` (dBFS to
// 0.01 dB, null where not measured or none), and `level` and `back_off_db` where the automatic threshold
// chose them.
std::string JsonLine(const FileReport& report);

}  // namespace tarvel
