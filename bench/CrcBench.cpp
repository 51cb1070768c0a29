// Times the CRC-16 that a FLAC trim computes over every copied byte, in the form the engine uses (folded by
// carry-less multiplication where the core has it), sliced, and a byte at a time, over a buffer larger than
// the core's caches, as frames stream past: median of 7 rounds.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "FlacCrc.h"

namespace {

constexpr std::size_t Size = 64 << 20;
constexpr int Rounds = 7;

template <typename Crc>
double GigabytesPerSecond(const std::vector<std::uint8_t>& bytes, Crc crc, std::uint16_t& sink) {
  std::vector<double> seconds;
  for (int round = 0; round < Rounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    sink ^= crc(bytes.data(), bytes.size(), std::uint16_t{0});
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return bytes.size() / seconds[Rounds / 2] / 1e9;
}

}  // namespace

int main() {
  std::vector<std::uint8_t> bytes(Size);
  std::mt19937 random(1);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  std::uint16_t sink = 0;
  double used = GigabytesPerSecond(bytes, tarvel::FlacCrc16, sink);
  double sliced = GigabytesPerSecond(bytes, tarvel::FlacCrc16Sliced, sink);
  double bytewise = GigabytesPerSecond(bytes, tarvel::FlacCrc16Bytewise, sink);
  std::printf(
      "CRC-16 over %zu MiB: as the engine takes it %.2f GB/s, slicing-by-8 %.2f GB/s, a byte at a time "
      "%.2f GB/s (%04x)\n",
      Size >> 20, used, sliced, bytewise, sink);
  return 0;
}
