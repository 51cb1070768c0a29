#pragma once

#include <string>
#include <string_view>

#include "AudioLayout.h"

namespace tarvel {

// The lines that name why a source does not fit the any-file rules, shared by the containers' readers.
inline constexpr std::string_view NoRiffIdentifier = "No \"RIFF\" identifier";
inline constexpr std::string_view NoWaveIdentifier = "No \"WAVE\" identifier";
inline constexpr std::string_view NoFormatChunk = "No \"fmt \" chunk";
inline constexpr std::string_view NoDataChunk = "No \"data\" chunk";
inline constexpr std::string_view NoDs64Chunk = "No \"ds64\" chunk";
inline constexpr std::string_view NoCommChunk = "No \"COMM\" chunk";
inline constexpr std::string_view NoSsndChunk = "No \"SSND\" chunk";
inline constexpr std::string_view NotPcmOrFloat = "Not a PCM or float format";
inline constexpr std::string_view UnsupportedFormat = "Unsupported sample format";
inline constexpr std::string_view FileTooLarge = "File too large";

inline Rejection Rejected(std::string_view reason) { return Rejection{std::string(reason)}; }

}  // namespace tarvel
