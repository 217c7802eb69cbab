#pragma once

#include <string>

#include "discovery/scan_progress.h"
#include "platform/change_watch.h"

// What a long-running command needs of the system it runs on; one implementation per system,
// chosen by the build.

namespace vardentil::cli {

// Tells the service manager how the service is doing, in sd_notify's assignments, one per line
// ("READY=1", "STATUS=..."). Does nothing where no service manager listens (no NOTIFY_SOCKET)
// or on a system without one.
void notifyServiceManager(const std::string& assignments);

// While it lives, SIGTERM and SIGINT ask the run to stop (and cancel a listing in progress)
// and SIGHUP asks it to list again; each wakes the watch named with wakeOnRequest. A second
// SIGTERM or SIGINT ends the program at once. Where there are no such signals, nothing is ever
// requested.
class WatchSignals {
public:
    explicit WatchSignals(ScanProgress& progress);
    ~WatchSignals();
    WatchSignals(const WatchSignals&) = delete;
    WatchSignals& operator=(const WatchSignals&) = delete;

    bool stopRequested() const;
    // True once for each request to list again.
    bool takeReloadRequest();
    void wakeOnRequest(ChangeWatch* watch);
};

}  // namespace vardentil::cli
