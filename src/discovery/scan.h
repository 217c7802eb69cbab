#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil {

// The searched lock-file names, in the order their rows appear within a directory. Empty
// until SetLockFileNames() runs; the window sets it on every activation.
extern std::vector<std::string> LockFileNames;
void SetLockFileNames();

// Index of the user-lock name in LockFileNames.
inline constexpr std::size_t kUserLockNameIndex = 1;

// Shared with a listing running on another thread: counts for a progress display, and a
// request to stop. A stopped listing raises Cancelled.
struct ScanProgress {
    std::atomic<std::uint64_t> directoriesRead{0};
    std::atomic<std::uint64_t> lockFilesFound{0};
    std::atomic<bool> cancelRequested{false};
};

struct ScanOptions {
    ScanProgress* progress = nullptr;  // optional
    unsigned jobs = 0;                 // directory reads in flight; 0 chooses by drive type
};

// Empties `list` and fills it with one row per lock file found in `root` and every
// directory the walk returns below it: directories in breadth-first order, within a
// directory the names in LockFileNames order. Returns true when a lock file was found;
// otherwise the list holds only the placeholder row and the result is false.
// An Error raised while a row is built ends the listing: the rows so far stay (the last
// one with the texts it had received), no placeholder is added, and the error propagates.
bool ListLockFiles(Platform& platform, LockList& list, const std::string& root,
                   const ScanOptions& options = {});

// ASCII case-insensitive equality, the way the lookups compare names.
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b);

}  // namespace vardentil
