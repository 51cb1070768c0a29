#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvel {

// The MD5 that STREAMINFO holds: of the decoded samples, interleaved, each little-endian in as many whole
// bytes as its bits need.
class FlacMd5 {
 public:
  FlacMd5();
  ~FlacMd5();
  FlacMd5(const FlacMd5&) = delete;
  FlacMd5& operator=(const FlacMd5&) = delete;

  void Add(const std::uint8_t* bytes, std::size_t size);
  std::array<std::uint8_t, 16> Digest();

 private:
  void* context_;
};

// The bytes that the MD5 takes for `count` right-justified samples of `bitsPerSample` bits, appended to
// `out`.
void AppendMd5Samples(const std::int32_t* samples, std::size_t count, std::uint32_t bitsPerSample,
                      std::vector<std::uint8_t>& out);

}  // namespace tarvel
