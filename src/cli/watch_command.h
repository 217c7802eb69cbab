#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "discovery/scan_progress.h"
#include "platform/change_watch.h"
#include "platform/platform.h"
#include "watch/lock_watcher.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli watch [DIR...]`: follows the lock files below each DIR and reports each one
// that goes stale, within seconds of the close that left it.

namespace vardentil::cli {

struct WatchOptions {
    std::vector<std::string> dirs;  // empty: the current directory
    bool json = false;              // one JSON object per event (JSON Lines)
    bool remove = false;            // remove a stale lock file at once
    std::chrono::milliseconds grace{std::chrono::seconds(30)};
    std::optional<std::int64_t> olderThan;  // seconds
    unsigned jobs = 0;                      // 0: chosen by drive type
    std::string prometheusFile;             // rewritten whenever a count changes; empty: none
    bool inotify = false;                   // follow folder by folder even where fanotify could be used
};

// What the run needs beyond the platform: how to follow changes, where the time comes from,
// and how it hears from the system (signals) and talks to the service manager.
class WatchControl {
public:
    virtual ~WatchControl() = default;
    // Makes the watch of `roots`.
    virtual ChangeWatchStart makeWatch(std::span<const std::string> roots, const ChangeWatchOptions& options) = 0;
    virtual WatchClock& clock() = 0;
    // Whether the run is to end now (SIGTERM, SIGINT) or list every DIR again (SIGHUP, once
    // per request). `watch` is the watch to wake when a request comes, from now on.
    virtual bool stopRequested() = 0;
    virtual bool takeReloadRequest() = 0;
    virtual void wakeOnRequest(ChangeWatch* watch) = 0;
    // Tells the service manager how the run is doing: sd_notify's assignments, one per line.
    virtual void notify(const std::string& assignments) = 0;
    // Replaces `path` with `text` in one step; the system's message when it cannot.
    virtual std::string replaceFile(const std::string& path, const std::string& text) = 0;
    // Where the progress of a listing lives, so that a stop request can cancel it.
    virtual ScanProgress& progress() = 0;
};

// Adds the `watch` subcommand and its options to `app`, parsed into `options`.
CLI::App* addWatchCommand(CLI::App& app, WatchOptions& options);

// Runs until a stop request: lists each DIR, says on `err` how the changes are followed, then
// writes one line (or JSON object) per event to `out`. Returns ExitCode::Ok when stopped on
// request, ExitCode::Usage for a DIR that is no directory, ExitCode::Incomplete when the changes
// cannot be followed (the message says why and what to do) or `out` cannot be written (which the caller
// says, with the reason).
ExitCode runWatch(Platform& platform, const WatchOptions& options, WatchControl& control, std::ostream& out,
                  std::ostream& err);

}  // namespace vardentil::cli
