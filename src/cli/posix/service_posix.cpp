/*
 * Connects a long-running watch to the service manager and to signals. SIGTERM and SIGINT ask it
 * to stop, cancelling a listing in progress; SIGHUP asks for a reload. The handlers only set flags
 * and wake the watch, and the watching code then polls stopRequested and takeReloadRequest.
 */
#include <signal.h>
#include <systemd/sd-daemon.h>

#include <atomic>

#include "cli/service.h"

namespace vardentil::cli {

// Does nothing when the process was not started with a notification socket; the 0 keeps the
// socket's variable for later calls.
void notifyServiceManager(const std::string& assignments) { sd_notify(0, assignments.c_str()); }

namespace {

constexpr int kStops[] = {SIGTERM, SIGINT};

std::atomic<ScanProgress*> cancelledListing{nullptr};
std::atomic<ChangeWatch*> wokenWatch{nullptr};
std::atomic<bool> stopping{false};
std::atomic<bool> reloading{false};

void wakeWatch() {
    if (ChangeWatch* watch = wokenWatch.load()) watch->wake();
}

void onStop(int signal) {
    // exchange returns the old value, so only the first signal gets past this test.
    if (stopping.exchange(true)) {
        // Asked twice: end now.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    if (ScanProgress* progress = cancelledListing.load()) progress->cancelRequested.store(true);
    wakeWatch();
}

void onReload(int) {
    // Set before the wake, so that the woken code finds the request.
    reloading.store(true);
    wakeWatch();
}

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait in progress returns
    struct sigaction previous {};
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    ::sigaction(signal, &action, nullptr);
}

}  // namespace

WatchSignals::WatchSignals(ScanProgress& progress) {
    static_assert(std::atomic<ChangeWatch*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
                  "used from a signal handler");
    // Flags are cleared before the handlers go in; clearing them later could lose a signal.
    stopping.store(false);
    reloading.store(false);
    cancelledListing.store(&progress);
    for (const int signal : kStops) install(signal, onStop);
    install(SIGHUP, onReload);
}

WatchSignals::~WatchSignals() {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 &&
            (current.sa_handler == onStop || current.sa_handler == onReload)) {
            ::signal(signal, SIG_DFL);
        }
    }
    wokenWatch.store(nullptr);
    cancelledListing.store(nullptr);
}

bool WatchSignals::stopRequested() const { return stopping.load(); }

// Reads and clears in one step, so a request arriving meanwhile is kept for the next call. Several
// before one call count as one.
bool WatchSignals::takeReloadRequest() { return reloading.exchange(false); }

// Pass null before the watch is destroyed, since a handler may use the pointer at any moment.
void WatchSignals::wakeOnRequest(ChangeWatch* watch) { wokenWatch.store(watch); }

}  // namespace vardentil::cli
