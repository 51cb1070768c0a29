#pragma once

#include <cstdint>
#include <memory>
#include <new>

#include "TarvelError.h"
#include "WavLayout.h"

namespace tarvel {

using WorkBuffer = std::unique_ptr<std::uint8_t[]>;

// The one buffer of a conversion, taken when its file starts and released on every path out with its scope.
inline WorkBuffer AllocateWorkBuffer() {
  WorkBuffer buffer(new (std::nothrow) std::uint8_t[BufferSize]);
  if (!buffer) throw TarvelError(OutOfMemoryMessage);
  return buffer;
}

}  // namespace tarvel
