#include "WholeNumber.h"

#include <limits>

namespace tarvel {

namespace {

constexpr int Decimal = 10;
constexpr int Hexadecimal = 16;
constexpr char16_t HexadecimalMark = u'$';
constexpr int NoDigit = -1;

// Only ASCII digits count: other scripts' digits are no part of a number here.
int DigitValue(QChar character, int base) {
  char16_t c = character.unicode();
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (base == Hexadecimal && c >= u'a' && c <= u'f') return c - u'a' + Decimal;
  if (base == Hexadecimal && c >= u'A' && c <= u'F') return c - u'A' + Decimal;
  return NoDigit;
}

// The largest magnitude that still fits: one more below zero than above it.
std::int64_t LargestMagnitude(bool negative) {
  std::int64_t largest = std::numeric_limits<std::int32_t>::max();
  return negative ? largest + 1 : largest;
}

}  // namespace

std::optional<std::int32_t> ReadWholeNumber(const QString& text) {
  qsizetype at = 0;
  while (at < text.size() && text[at] == u' ') ++at;

  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  int base = Decimal;
  if (at < text.size() && text[at] == HexadecimalMark) {
    base = Hexadecimal;
    ++at;
  }
  if (at == text.size()) return std::nullopt;

  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = DigitValue(text[at], base);
    if (digit == NoDigit) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > LargestMagnitude(negative)) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

}  // namespace tarvel
