#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

// The listing behind the windows' List command and `vardentil-cli list`.

namespace vardentil {

using LockFileNameTable = std::span<const std::string_view>;

// The reason of a row whose Modified is empty because the file's time cannot be given.
inline constexpr char kNoTimeReason[] =
    "no Modified time: the file is dated before 1980 or after 2107, which a DOS date cannot hold";

// The reasons of a user-lock file that is no regular file, and so is never opened: it records
// no network path. A link is removed as a link.
inline constexpr char kLinkNotReadReason[] =
    "a symbolic link: not followed, so nothing was read from it (Remove removes the link itself)";
inline constexpr char kNotAFileReason[] = "not a regular file: not opened, so nothing was read from it";

// The reason of a row for a lock file that an interrupted removal left under a private name:
// "left by an interrupted removal of PARADOX.LCK" (`origin` is the name it carries; empty: not
// known).
std::string leftoverReason(const std::string& origin);

// A directory that a listing could not read for a reason other than a lack of permission
// (ScanReport::deniedDirectories) or its disappearance: an I/O error, a stale handle, no
// memory, or no open files left even when read alone.
struct UnreadDirectory {
    std::string path;     // ending with the separator
    std::string message;  // the system's reason
};

// What a listing could not do. A listing that reports anything here is incomplete.
struct ScanReport {
    std::vector<UnreadDirectory> unreadDirectories;
    // Directories passed over because they could not be opened for lack of permission (the
    // start directory included), each ending with the separator: nothing below them was
    // searched.
    std::vector<std::string> deniedDirectories;
    bool complete() const { return unreadDirectories.empty() && deniedDirectories.empty(); }
};

struct ScanOptions {
    ScanProgress* progress = nullptr;  // optional
    unsigned jobs = 0;                 // directory reads in flight; 0 chooses by drive type
    LockFileNameTable names = kLockFileNames;
    // Filled with what the listing could not read, also when it ends with an error; without
    // one, the caller is not told.
    ScanReport* report = nullptr;
    // Optional: called on the calling thread with every directory the listing searched (the
    // start directory first, in the order listed; not those passed over), after its rows.
    std::function<void(const std::string& dir)> searched{};
};

// Empties `list` and fills it with one row per lock file found in `root` and every
// directory the walk returns below it: directories in breadth-first order, within a
// directory the names in table order, then the lock files of these names that an interrupted
// removal left under a private name (leftoverOf, leftoverReason; read as the lock file they
// were). Returns true when a lock file was found; otherwise the list is empty and the result
// is false.
//
// One odd file never ends a listing. A lock file that is gone by the time it is looked at is
// left out. One whose time the DOS form cannot hold has an empty Modified text, no
// `modified` and kNoTimeReason. One in a directory that may be read but not searched is listed with its name,
// an empty Modified text and the reason; a user-lock file that cannot be read to the end of
// the directory-lock test is unread (Mark::Unread, never removed) with the reason.
//
// What does end it: the temporary copy of a user-lock file that cannot be made at all (its
// Error names the copy and the file), cancellation, and errors of the platform. The rows so
// far stay (the one being built complete, and unread when its copy failed), no placeholder
// is added, and the error propagates.
bool listLockFiles(Platform& platform, LockList& list, const std::string& root, const ScanOptions& options = {});

// The rows of the lock files in the directory `dir` alone, nothing below it, made as
// listLockFiles makes them (leftovers of interrupted removals included), read through `tree`,
// which was opened at a start directory that `dir` lies below. No placeholder: nothing found,
// a directory that is gone, hidden or cannot be read give no rows. Raises what listLockFiles
// raises for a user-lock file whose temporary copy cannot be made.
LockList listDirectoryLockFiles(Platform& platform, DirectoryTree& tree, const std::string& dir);

}  // namespace vardentil
