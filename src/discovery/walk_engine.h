#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace vardentil {

// The index a NameMatch has when its name is the private name an interrupted removal left a
// lock file under (platform/private_name.h); such matches come after the searched names.
inline constexpr std::uint8_t kLeftoverNameIndex = 0xFF;

// A lock-file name found in a directory.
struct NameMatch {
    std::string_view name;   // as stored on disk
    std::uint8_t nameIndex;  // index into the searched names, or kLeftoverNameIndex
    EntryKind kind;          // as the directory listing gave it
};

enum class Inspection {
    Done,
    // The system ran out of open files: read the directory again, later, with fewer reads in
    // flight. Whatever was appended is dropped.
    TryLater,
};

// Looks at a directory's matches (sorted by name index, then in listing order) while the
// directory is open, on the worker thread that read it, and appends the rows it makes of them
// to `rows`, in order. `mayRetry` is false on the last attempt, which must not answer
// TryLater. An exception ends the walk once everything before it, the rows appended until
// then included, has been visited.
using MatchInspector =
    std::function<Inspection(const std::string& dir, OpenDirectory& open, std::span<const NameMatch> matches,
                             bool mayRetry, std::vector<LockRow>& rows)>;

struct VisitedDirectory {
    const std::string& path;
    std::span<const NameMatch> matches;  // sorted by name index, then in listing order
    std::span<LockRow> rows;             // what the inspector made of the matches; may be moved from
    // Why the directory could not be read in full (not for a lack of permission, which is
    // `denied`); empty when it was read or passed over.
    std::string_view failure;
    bool denied = false;  // passed over: it could not be opened for lack of permission
};

// Called once per directory, in breadth-first order (the start directory first), on the
// calling thread. Directories that are passed over or could not be read come with no matches.
using DirectoryVisitor = std::function<void(const VisitedDirectory& dir)>;

struct WalkOptions {
    unsigned jobs = 1;                        // directory reads in flight
    std::span<const std::string_view> names;  // searched names, matched ASCII case-insensitively
    ScanProgress* progress = nullptr;
    // Also match the private names that interrupted removals left lock files under, when
    // the name they carry is one of `names` (or they carry none: the older form).
    bool leftovers = false;
    MatchInspector inspect;  // optional
};

// Walks every directory below `start` (which must end with the separator): reads each
// directory once, up to `jobs` of them at a time, and reports them in exactly the order a
// one-thread breadth-first walk would. Hidden, system, linked and other-drive directories are
// not entered. A directory whose read ran out of open files is read again at the end of its
// level, alone, and later levels keep fewer reads in flight. Threads that cannot be started
// leave the work to those that could (at least the calling thread). Raises Cancelled when
// progress->cancelRequested is set; exceptions thrown by the platform, the inspector or the
// visitor end the walk and propagate.
void walkBreadthFirst(Platform& platform, const std::string& start, const WalkOptions& options,
                      const DirectoryVisitor& visit);

// Directory reads in flight for a drive of this type when the caller does not choose.
unsigned defaultJobs(DriveType type);

}  // namespace vardentil
