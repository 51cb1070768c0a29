#pragma once

#include <cstdint>
#include <variant>

#include "ConversionPlan.h"
#include "CutRules.h"
#include "File.h"
#include "FlacFrameRun.h"

namespace tarvel {

// The FLAC unit of the any-file rules. The plan reads the head, finds the silence at each end in the
// decoded samples (decoding only the frames it looks at), encodes again the kept part of each frame that
// a cut goes through, and checks every frame of the stream (its sync, both CRCs, its number), so that a
// damaged stream is rejected before anything is written. The result: the head with STREAMINFO, SEEKTABLE
// and CUESHEET following the cut and every other block as it was, the frame encoded in front, the run of
// frames kept whole, and the frame encoded after. An ID3v1 tag that ended the source is left out: flac's own
// decoder takes it for a stream that lost sync, and the result is to pass its test.
std::variant<ConversionPlan, Rejection> PlanFlacConversion(File& source, const CutRules& cut,
                                                           std::uint8_t* buffer, Reflink reflink);

// Writes a run of frames: each with its new number, its header's CRC-8 and its CRC-16 written anew, after
// the check of both in the source. Every frame is decoded for the MD5 of the kept audio, which is written
// into STREAMINFO, already written, once the run is done. Returns the bytes that a copy sharing blocks would
// have shared: none are.
std::uint64_t WriteFlacFrameRun(File& source, const FlacFrameRun& run, File& workFile, std::uint8_t* buffer);

}  // namespace tarvel
