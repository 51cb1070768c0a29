#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvel {

// A four-character code: the tag of a chunk, of a form or of a compression type, as its four bytes. Tags
// read from a file are compared with the known ones by this type alone; the order is that of the bytes as
// unsigned values.
class FourCC {
 public:
  constexpr FourCC(const char (&text)[5]) : text_{text[0], text[1], text[2], text[3]} {}

  // The four bytes at `bytes`, as a tag.
  static FourCC At(const std::uint8_t* bytes) {
    FourCC tag;
    std::memcpy(tag.text_.data(), bytes, tag.text_.size());
    return tag;
  }

  constexpr std::string_view Text() const { return {text_.data(), text_.size()}; }
  const char* begin() const { return text_.data(); }
  const char* end() const { return text_.data() + text_.size(); }

  friend bool operator==(const FourCC& a, const FourCC& b) { return Compare(a, b) == 0; }
  friend bool operator<(const FourCC& a, const FourCC& b) { return Compare(a, b) < 0; }

 private:
  FourCC() = default;
  static int Compare(const FourCC& a, const FourCC& b) {
    return std::memcmp(a.text_.data(), b.text_.data(), a.text_.size());
  }

  std::array<char, 4> text_{};
};

// Whether the four bytes at `bytes` are `tag`.
inline bool HasTag(const std::uint8_t* bytes, FourCC tag) { return FourCC::At(bytes) == tag; }

}  // namespace tarvel
