#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>

#include "discovery/lock_list.h"

namespace vardentil::cli {

// What the metrics say of one DIR that was listed.
struct RootMetrics {
    std::string root;  // as listed and as JSON's "roots" name it: ending with the separator
    const LockList* rows = nullptr;
    std::size_t unreadDirectories = 0;  // directories below root that could not be read
    bool complete = true;               // every directory below root was read
};

// The metrics of `roots` in the Prometheus text exposition format (version 0.0.4), as the node
// exporter's textfile collector reads it: per root, the lock files by lock_state (every state,
// zero included, so that a series never disappears), when the oldest lock file of each state
// was modified (seconds since 1970; states with no dated row have none) and, for one more
// release, its age by `state`, whether the listing was complete, how many directories could
// not be read, and when it ran (`now`, seconds since 1970). Label values are as the table
// shows the path (escapeText), then escaped for the format.
void printPrometheus(std::span<const RootMetrics> roots, std::int64_t now, std::ostream& out);

// A Prometheus label value: the text as shown (escapeText), with backslash and double quote
// escaped.
std::string prometheusLabelValue(const std::string& text);

// What the watcher counted below one DIR since it started.
struct WatchCounters {
    std::string root;             // as RootMetrics::root
    std::uint64_t staleSeen = 0;  // lock files that went stale
    std::uint64_t removed = 0;    // stale lock files it removed
};

// The watcher's counters in the same format, after printPrometheus's metrics.
void printWatchCounters(std::span<const WatchCounters> roots, std::ostream& out);

}  // namespace vardentil::cli
