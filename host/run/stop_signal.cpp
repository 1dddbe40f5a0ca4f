/*
 * Keeps the latest stop request in one process-wide atomic: the handler and requestStop() store
 * the signal number and stopSignal() reads it. Constructing StopSignals clears an earlier request
 * before the handlers go in.
 */
#include "host/run/stop_signal.h"

#include <atomic>
#include <csignal>

namespace host {

namespace {

std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int signal) { requested.store(signal, std::memory_order_relaxed); }

struct sigaction previousInt {}, previousTerm {};

}  // namespace

StopSignals::StopSignals() {
    requested.store(0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls resume after the handler instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
}

int stopSignal() { return requested.load(std::memory_order_relaxed); }

void requestStop(int signal) { requested.store(signal, std::memory_order_relaxed); }

}  // namespace host
