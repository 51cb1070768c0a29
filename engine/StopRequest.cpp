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

// The first signal is kept: a front end that asks again, as the window does when the signal closes it,
// does not make it 0.
void RequestStop(int signal) noexcept {
  int none = 0;
  stopSignal.compare_exchange_strong(none, signal, std::memory_order_relaxed);
  stopRequested.store(true, std::memory_order_release);
}

bool StopRequested() noexcept { return stopRequested.load(std::memory_order_acquire); }

int StopSignal() noexcept { return stopSignal.load(std::memory_order_relaxed); }

void ClearStopRequest() noexcept {
  if (StopSignal() == 0) stopRequested.store(false, std::memory_order_release);
}

void ThrowIfStopRequested() {
  if (StopRequested()) throw TarvelError("Stopped");
}

}  // namespace tarvel
