#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvel {

// The whole number that a text holds: leading blanks, at most one sign, then decimal digits, or "$" and
// hexadecimal digits, with nothing after them. Nothing when the text holds no whole number, or one that
// does not fit a signed 32-bit integer.
std::optional<std::int32_t> ReadWholeNumber(const QString& text);

}  // namespace tarvel
