#include "StopRequest.h"

#include <atomic>

#include "TarvelError.h"

namespace tarvel {

namespace {

// Lock-free, so that a signal handler may store it; the signal is kept beside it, 0 meaning none.
std::atomic<bool> stopRequested{false};
std::atomic<int> stopSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

}  // namespace

void RequestStop(int signal) noexcept {
  stopSignal.store(signal, std::memory_order_relaxed);
  stopRequested.store(true, std::memory_order_release);
}

bool StopRequested() noexcept { return stopRequested.load(std::memory_order_acquire); }

int StopSignal() noexcept { return stopSignal.load(std::memory_order_relaxed); }

void ThrowIfStopRequested() {
  if (StopRequested()) throw TarvelError("Stopped");
}

}  // namespace tarvel
