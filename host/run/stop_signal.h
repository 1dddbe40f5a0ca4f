// SIGINT and SIGTERM ask a run to stop: no new realization starts, the one
// in progress is dropped, and what finished stays in the journal.
#pragma once

namespace host {

// Installs the handlers for the life of the object and restores the
// previous ones after it (the driver's tests run commands in-process).
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// The signal that asked to stop, 0 while none did.
int stopSignal();
// Asks to stop as a signal would (the parallel back end relays a stop).
void requestStop(int signal);

}  // namespace host
