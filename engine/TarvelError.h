#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace tarvel {

// The message of an error that ends a batch for want of memory, wherever the memory was wanted.
inline constexpr const char* OutOfMemoryMessage = "Out of memory";

// The one error that ends a batch. Its message is shown to the user as it stands, followed by a full stop.
// SystemError keeps the errno of the failed call (0 when the failure has none, such as a write that wrote
// nothing), so that a caller with messages of its own can map the cause. Reason, where there is one, says
// why in words that a front end may add to the message: "Cannot open file b.wav" for the window, and
// "Cannot open file b.wav (in use by another program)" on the command line.
class TarvelError : public std::runtime_error {
 public:
  explicit TarvelError(const std::string& message, int systemError = 0, std::string reason = {})
      : std::runtime_error(message), systemError_(systemError), reason_(std::move(reason)) {}

  // An error that fails only the file it struck, as a rejection of its plan would: a fault in the source's
  // contents that shows only while its result is written, such as a FLAC frame that passes its CRCs but
  // does not decode. Its message is the rejection's reason, and the batch goes on.
  static TarvelError RejectingFile(const std::string& reason) {
    TarvelError error(reason);
    error.rejectsFile_ = true;
    return error;
  }

  int SystemError() const noexcept { return systemError_; }
  const std::string& Reason() const noexcept { return reason_; }
  bool RejectsFile() const noexcept { return rejectsFile_; }
  // The message with its reason in parentheses, where it has one.
  std::string Explained() const {
    return reason_.empty() ? what() : std::string(what()) + " (" + reason_ + ")";
  }

 private:
  int systemError_;
  std::string reason_;
  bool rejectsFile_ = false;
};

}  // namespace tarvel
