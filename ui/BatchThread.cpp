#include "BatchThread.h"

#include <exception>
#include <new>

#include "BatchConversion.h"
#include "TarvelError.h"
#include "WindowThreadRelay.h"

namespace tarvel {

namespace {

// Copying the message may itself want memory that is not there.
std::string MessageOf(const std::exception& error) noexcept {
  try {
    return error.what();
  } catch (const std::bad_alloc&) {
    return OutOfMemoryMessage;
  }
}

}  // namespace

BatchThread::BatchThread(QObject& windowObject, BatchWindow& window, std::vector<std::string> files)
    : windowObject_(windowObject), window_(window), files_(std::move(files)) {}

// Nothing is thrown out of the thread: an error that ends the batch ends here, as a message.
void BatchThread::run() {
  try {
    WindowThreadRelay relay(windowObject_, window_, std::move(files_));
    // The window asks nothing more: a file read by "Accept any PCM file" shares its source's blocks where
    // the file system can, since the pad costs a few KiB and saves the whole copy.
    RunBatch(relay, BatchOptions{.reflink = Reflink::Auto});
  } catch (const std::bad_alloc&) {
    failure_ = OutOfMemoryMessage;
  } catch (const std::exception& error) {
    failure_ = MessageOf(error);
  }
}

}  // namespace tarvel
