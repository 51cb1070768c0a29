/*
 * Serves reads of up to 64 KiB from one window of the file, refilled from the requested offset
 * whenever a read falls outside it; larger reads go straight to the file.
 */
#include "ReadAhead.h"

#include <algorithm>
#include <cstring>

namespace tarvel {

namespace {

constexpr std::size_t WindowSize = 65536;

}  // namespace

ReadAhead::ReadAhead(File& file) : file_(file), window_(WindowSize) {}

std::size_t ReadAhead::ReadAt(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
  if (count > WindowSize) return file_.ReadAt(offset, bytes, count);
  if (offset < windowStart_ || offset + count > windowStart_ + windowLength_) {
    windowStart_ = offset;
    windowLength_ = file_.ReadAt(offset, window_.data(), window_.size());
  }
  // Near the end of the file the refilled window is short, so fewer bytes come back. For example,
  // with 100 bytes in the file, 8 asked for at 96 give 4.
  std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(
      count, offset - windowStart_ < windowLength_ ? windowStart_ + windowLength_ - offset : 0));
  std::memcpy(bytes, window_.data() + (offset - windowStart_), available);
  return available;
}

}  // namespace tarvel
