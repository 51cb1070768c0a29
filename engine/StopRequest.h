#pragma once

namespace tarvel {

// A request, from a signal handler or from a front end's thread, that the work of the process end at once.
// Every read, write and copy of File looks at it between its steps and raises TarvelError once it is set,
// so that a conversion unwinds through its owners, which remove what it has made, wherever it is.
// `signal` is the number of the signal that asked, or 0 when a front end asked. Safe in a signal handler.
void RequestStop(int signal) noexcept;

bool StopRequested() noexcept;

// The signal that asked for the stop, or 0.
int StopSignal() noexcept;

// Takes back a stop that a front end asked for, once the work it stopped has ended, so that new work may
// start; a stop that a signal asked for stays.
void ClearStopRequest() noexcept;

// Raises the error that ends the work when a stop has been asked for.
void ThrowIfStopRequested();

}  // namespace tarvel
