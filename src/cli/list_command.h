#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// `vardentil-cli list [DIR...]`: the lock files below each DIR, as a table, one JSON object or
// the Prometheus metrics.

namespace vardentil::cli {

struct ListOptions {
    std::vector<std::string> dirs;  // listed in turn; empty: the current directory
    bool json = false;
    // The metrics of each DIR in the Prometheus text format instead of rows (list only).
    bool prometheus = false;
    unsigned jobs = 0;                 // 0: chosen by drive type
    ScanProgress* progress = nullptr;  // optional: lets a signal handler cancel the listing
    bool holders = false;              // also ask who holds each file, clients included (HELD BY)
    bool noHolders = false;            // no in-use search at all: rows stay "found"
    // Only lock files not modified within this many seconds; a row whose time is not known
    // stays.
    std::optional<std::int64_t> olderThan;
    std::int64_t now = 0;  // seconds since 1970 UTC that --older-than counts back from; 0: the clock
    // Said after the count of directories that could not be opened for lack of permission.
    std::string deniedHint = "run as root to list them";
    // The file that the output replaces once the listing is done (list only); empty: `out`.
    std::string outputFile;
};

// Adds the `list` subcommand and its options to `app`, parsed into `options`.
CLI::App* addListCommand(CLI::App& app, ListOptions& options);

// Lists each DIR and prints its rows (or metrics) to `out`, or to options.outputFile, what
// could not be read on `err`; returns the exit code.
ExitCode runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vardentil::cli
