#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace vardentil {

// A lock-file name found in a directory.
struct NameMatch {
    std::string_view name;  // as stored on disk
    std::uint8_t nameIndex; // index into the searched names
    EntryKind kind;
};

// Called once per directory, in breadth-first order (the start directory first), on the
// calling thread. `matches` are sorted by name index, then in listing order. Directories that
// cannot be read are reported with no matches.
using DirectoryVisitor = std::function<void(const std::string& dir, std::span<const NameMatch> matches)>;

struct WalkOptions {
    unsigned jobs = 1;                          // directory reads in flight
    std::span<const std::string_view> names;   // searched names, matched ASCII case-insensitively
    ScanProgress* progress = nullptr;
    // Every directory is reported for its own sake (not only for its lock files), so an empty
    // hidden directory must be recognised too.
    bool everyDirectoryMatters = false;
};

// Walks every directory below `start` (which must end with the separator): reads each
// directory exactly once, up to `jobs` of them at a time, and reports them in exactly the
// order a one-thread breadth-first walk would. Hidden, system, linked and other-drive
// directories are not entered. Raises Cancelled when progress->cancelRequested is set;
// exceptions thrown by the visitor end the walk and propagate.
void walkBreadthFirst(Platform& platform, const std::string& start, const WalkOptions& options,
                      const DirectoryVisitor& visit);

// Directory reads in flight for a drive of this type when the caller does not choose.
unsigned defaultJobs(DriveType type);

}  // namespace vardentil
