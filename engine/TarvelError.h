#pragma once

#include <stdexcept>
#include <string>

namespace tarvel {

// The message of an error that ends a batch for want of memory, wherever the memory was wanted.
inline constexpr const char* OutOfMemoryMessage = "Out of memory";

// The one error that ends a batch. Its message is shown to the user as it stands, followed by a full stop.
// SystemError keeps the errno of the failed call (0 when the failure has none, such as a write that wrote
// nothing), so that a caller with messages of its own can map the cause.
class TarvelError : public std::runtime_error {
 public:
  explicit TarvelError(const std::string& message, int systemError = 0)
      : std::runtime_error(message), systemError_(systemError) {}

  int SystemError() const noexcept { return systemError_; }

 private:
  int systemError_;
};

}  // namespace tarvel
