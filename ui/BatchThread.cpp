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
    RunBatch(relay);
  } catch (const std::bad_alloc&) {
    failure_ = OutOfMemoryMessage;
  } catch (const std::exception& error) {
    failure_ = MessageOf(error);
  }
}

}  // namespace tarvel
