/*
 * Follows the lock files below the given directories until it is asked to stop or something fails.
 * The DIRs become resolved roots that must not overlap; runWatch opens a change watch on them,
 * gives it to a LockWatcher, lets that do its first listing and then steps it in a loop. Events
 * come back through a callback and go out as JSON, text lines or notices, while counts go to the
 * service manager's status and the metrics file. A root is known by its index, the same in
 * `roots`, in the events and in the watcher, and the watcher's version tells the loop whether what
 * it last wrote is out of date.
 */
#include "cli/watch_command.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <sstream>

#include "cli/options.h"
#include "cli/prometheus_output.h"
#include "cli/watch_output.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

// How often the metrics file is written when nothing changes, so that its last-run time shows
// that the watcher is alive; and how soon after a change it is written again at the earliest.
constexpr std::chrono::seconds kMetricsHeartbeat{60};
constexpr std::chrono::seconds kMetricsSpacing{1};

constexpr ExitMeaning kWatchExits[] = {
    {ExitCode::Ok, "stopped by SIGTERM or SIGINT"},
    {ExitCode::Usage, "usage error: an unknown option, a DIR that is no directory, or one that lies in another DIR"},
    {ExitCode::Incomplete,
     "the changes cannot be followed (no way on this system, or too few inotify watches: the message says what to "
     "raise), or the output could not be written"},
};

// Comparing plain prefixes respects folder borders only because both paths end with the separator:
// "/srv/a/" is no prefix of "/srv/ab/", but "/srv/a" would be. Equal paths count as below each
// other.
bool isAtOrBelow(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// The start directories, resolved as the listing commands resolve them; false, said on `err`,
// for a DIR that is no directory, or two of which one lies below the other.
bool resolveWatchRoots(Platform& platform, const WatchOptions& options, std::vector<std::string>& roots,
                       std::ostream& err) {
    for (const std::string& dir : options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs) {
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        if (!start) {
            err << "vardentil-cli: no such directory: " << escapeText(dir) << '\n';
            return false;
        }
        if (start->throughLink) {
            err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; watching "
                << escapeText(start->path) << " instead\n";
        }
        // The resolved path is what is watched and compared, so two DIRs that lead to the same
        // place by different names are found as duplicates below.
        roots.push_back(withTrailingSeparator(start->path, platform.separator()));
    }
    for (std::size_t i = 0; i < roots.size(); ++i) {
        for (std::size_t j = 0; j < roots.size(); ++j) {
            // Each pair is tried both ways round, as the outer directory may be named first or
            // last: "/srv/" and "/srv/a/" are refused in either order. The last condition lets
            // equal roots match once, with the later one reported as lying in the earlier.
            if (i != j && isAtOrBelow(roots[j], roots[i]) && (roots[i] != roots[j] || j > i)) {
                err << "vardentil-cli: " << escapeText(roots[j]) << " lies in " << escapeText(roots[i])
                    << ", which is watched already; name each directory once\n";
                return false;
            }
        }
    }
    return true;
}

// What the service manager's status line says: "12 lock files below /srv/paradox/ (2 in use,
// 1 stale); since the start 3 went stale, 2 removed".
std::string statusText(const LockWatcher& watcher) {
    std::size_t inUse = 0;
    for (std::size_t i = 0; i < watcher.roots().size(); ++i) {
        for (const LockRow& row : watcher.rows(i)) inUse += row.mark == Mark::InUse ? 1 : 0;
    }
    std::uint64_t staleSeen = 0;
    std::uint64_t removed = 0;
    std::string roots;
    for (std::size_t i = 0; i < watcher.roots().size(); ++i) {
        staleSeen += watcher.state(i).staleSeen;
        removed += watcher.state(i).removed;
        roots += (i == 0 ? "" : ", ") + escapeText(watcher.roots()[i]);
    }
    const std::size_t files = watcher.lockFiles();
    return std::to_string(files) + (files == 1 ? " lock file" : " lock files") + " below " + roots + " (" +
           std::to_string(inUse) + " in use, " + std::to_string(watcher.staleNow()) + " stale); since the start " +
           std::to_string(staleSeen) + " went stale, " + std::to_string(removed) + " removed";
}

std::string metricsText(const LockWatcher& watcher, std::int64_t now) {
    const std::size_t count = watcher.roots().size();
    // Sized once and never grown, because each RootMetrics keeps a pointer to its element until
    // printPrometheus has run; a push_back here could move the lists and leave those pointers
    // dangling.
    std::vector<LockList> rows(count);
    std::vector<RootMetrics> metrics;
    std::vector<WatchCounters> counters;
    for (std::size_t i = 0; i < count; ++i) {
        rows[i] = watcher.rows(i);
        const WatchRootState& state = watcher.state(i);
        RootMetrics m{watcher.roots()[i]};
        m.rows = &rows[i];
        m.unreadDirectories = state.unreadDirectories;
        m.complete = state.unreadDirectories == 0;
        // Copies m.root, so it has to come before the move on the next line, which takes the
        // string away.
        counters.push_back(WatchCounters{m.root, state.staleSeen, state.removed});
        metrics.push_back(std::move(m));
    }
    std::ostringstream text;
    printPrometheus(metrics, now, text);
    printWatchCounters(counters, text);
    return text.str();
}

}  // namespace

// The flags and callbacks write into `options` when the command line is parsed, after this
// function has returned, so `options` must outlive `app`'s parsing.
CLI::App* addWatchCommand(CLI::App& app, WatchOptions& options) {
    CLI::App* watch = app.add_subcommand(
        "watch",
        "Follow the lock files below each DIR and report each one that goes stale, seconds after the close "
        "that left it; runs until stopped");
    watch->add_flag("--json", options.json, "Print one JSON object per event, one per line (JSON Lines)");
    watch->add_flag("--remove", options.remove,
                    "Remove a stale lock file at once, as remove does (never a directory lock or a file in use)");
    // The callback gets whole seconds, so 2m arrives as 120; without the option, the default in
    // WatchOptions stays.
    addDurationOption(
        *watch, "--grace", [&options](std::int64_t s) { options.grace = std::chrono::seconds(s); },
        "How long a lock file must stay closed before it counts as stale (30s, 2m; default 30s)", "30s, 2m or 1h");
    addDurationOption(
        *watch, "--older-than", [&options](std::int64_t s) { options.olderThan = s; },
        "Only lock files not modified within DURATION count as stale (30m, 2h, 1d)", "30s, 2m or 1h");
    addJobsOption(*watch, options.jobs);
    watch
        ->add_option("--prometheus", options.prometheusFile,
                     "Keep the metrics of each DIR in FILE (Prometheus text format), rewritten whenever a count "
                     "changes")
        ->type_name("FILE");
    watch->add_flag("--inotify", options.inotify,
                    "Follow folder by folder with inotify, also where fanotify could follow whole file systems");
    watch->add_option("DIR", options.dirs, "Directories to watch (default: the current directory)");
    watch->footer(exitTableText("watch", kWatchExits));
    return watch;
}

ExitCode runWatch(Platform& platform, const WatchOptions& options, WatchControl& control, std::ostream& out,
                  std::ostream& err) {
    std::vector<std::string> roots;
    if (!resolveWatchRoots(platform, options, roots, err)) return ExitCode::Usage;
    ChangeWatchStart made = control.makeWatch(roots, ChangeWatchOptions{options.inotify});
    if (!made.watch) {
        err << "vardentil-cli: cannot watch: " << escapeText(made.error) << '\n';
        return ExitCode::Incomplete;
    }
    ChangeWatch& watch = *made.watch;
    // Registered before the first listing, so that a request made from here on wakes the watch.
    // Each return below first passes nullptr, or a later signal could wake a watch that is gone.
    control.wakeOnRequest(&watch);
    WatchClock& clock = control.clock();

    bool outputFailed = false;
    const auto emit = [&](const std::string& line) {
        // Flushed line by line, so that a reader on a pipe gets each event at once and a failed
        // write shows in the stream's state right here. The flag is never cleared and ends the
        // loop.
        out << line << '\n' << std::flush;
        if (!out) outputFailed = true;
    };
    // Called by the watcher with each event. In text mode an event is either a line on `out` or,
    // when eventLine has nothing for it, a notice on `err`; when both are empty nothing is said.
    const auto report = [&](const WatchEvent& event) {
        const std::string& root = roots[event.root];
        if (options.json) {
            emit(eventJson(event, root, watch.mechanism(), watch.description()));
        } else if (const std::string line = eventLine(event); !line.empty()) {
            emit(line);
        } else if (const std::string notice = eventNotice(event, root, watch.description()); !notice.empty()) {
            err << notice << '\n' << std::flush;
        }
    };
    WatchSettings settings;
    settings.grace = options.grace;
    settings.remove = options.remove;
    settings.olderThan = options.olderThan;
    settings.jobs = options.jobs;
    LockWatcher watcher(platform, watch, clock, roots, settings, report);

    if (options.remove) {
        const std::string notice = platform.removalNotice();
        if (!notice.empty()) err << "vardentil-cli: " << escapeText(notice) << '\n';
    }
    try {
        watcher.start(&control.progress());
    } catch (const Cancelled&) {
        control.wakeOnRequest(nullptr);  // stopped before it was ready
        if (options.json) {
            emit(stoppedJson(clock.wallSeconds(), 0, 0));
        } else {
            err << "vardentil-cli: stopped during the first listing\n";
        }
        // A stop asked for during the first listing is a normal end, not an error, so only failed
        // output changes the exit code.
        return outputFailed ? ExitCode::Incomplete : ExitCode::Ok;
    } catch (const Error& e) {
        control.wakeOnRequest(nullptr);
        err << "vardentil-cli: " << escapeText(e.what()) << '\n';
        return ExitCode::Incomplete;
    }

    // The last write's error, so that a lasting failure is said once and not at every heartbeat. A
    // successful write empties it: fail, fail, succeed, fail prints the same message twice. A
    // failed write never ends the run.
    std::string metricsError;
    const auto writeMetrics = [&] {
        if (options.prometheusFile.empty()) return;
        const std::string error =
            control.replaceFile(options.prometheusFile, metricsText(watcher, clock.wallSeconds()));
        if (!error.empty() && error != metricsError) {
            err << "vardentil-cli: cannot write " << escapeText(options.prometheusFile) << ": " << escapeText(error)
                << '\n';
        }
        metricsError = error;
    };
    // Sent only once the first listing is done, so the service does not count as ready before its
    // counts exist.
    control.notify("READY=1\nSTATUS=" + statusText(watcher));
    writeMetrics();
    auto written = clock.now();
    std::uint64_t shown = watcher.version();

    ExitCode code = ExitCode::Ok;
    while (!control.stopRequested() && !outputFailed) {
        try {
            if (control.takeReloadRequest()) {
                control.notify("RELOADING=1\nSTATUS=Listing again");
                watcher.relist(ListingCause::Reload, &control.progress());
                control.notify("READY=1");
            }
            const auto sinceWritten = clock.now() - written;
            // How long the step may wait before the next write is due: with a change pending and
            // 0.3 s since the last write, 0.7 s; with none and 20 s gone by, 40 s.
            const auto next = watcher.version() != shown ? kMetricsSpacing - sinceWritten
                                                         : kMetricsHeartbeat - sinceWritten;
            // Rounded up, because a remainder of 0.4 ms cut down to 0 would make the loop spin
            // until the write is due. An overdue write gives a negative time, raised to 0.
            watcher.step(std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(next)),
                         &control.progress());
        } catch (const Cancelled&) {
            break;
        } catch (const Error& e) {
            err << "vardentil-cli: " << escapeText(e.what()) << '\n';
            // Leaves the loop instead of returning, so that the closing steps below still run: the
            // stop notice, the last metrics and the totals.
            code = ExitCode::Incomplete;
            break;
        }
        // Measured again, since the step may have waited or worked for a while.
        const auto sinceWritten = clock.now() - written;
        const bool changed = watcher.version() != shown;
        if ((changed && sinceWritten >= kMetricsSpacing) || sinceWritten >= kMetricsHeartbeat) {
            // A heartbeat without a change rewrites only the metrics file, for its new time; the
            // status text would be the same.
            if (changed) control.notify("STATUS=" + statusText(watcher));
            writeMetrics();
            written = clock.now();
            // Set even when the write failed, so a failed file is tried again at the next change
            // or heartbeat rather than every second.
            shown = watcher.version();
        }
    }
    control.notify("STOPPING=1");
    control.wakeOnRequest(nullptr);
    // Catches a change that the spacing still held back, such as one 0.4 s after the last write,
    // so the file ends with the final counts.
    if (shown != watcher.version()) writeMetrics();
    std::uint64_t staleSeen = 0;
    std::uint64_t removed = 0;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        staleSeen += watcher.state(i).staleSeen;
        removed += watcher.state(i).removed;
    }
    if (options.json && !outputFailed) {
        emit(stoppedJson(clock.wallSeconds(), staleSeen, removed));
    } else if (!outputFailed) {
        err << "vardentil-cli: stopped; since the start " << staleSeen << " lock file" << (staleSeen == 1 ? "" : "s")
            << " went stale, " << removed << " removed\n";
    }
    // The caller says why standard output could not be written.
    return outputFailed ? ExitCode::Incomplete : code;
}

}  // namespace vardentil::cli
