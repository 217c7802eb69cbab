#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace vardentil {

// The searched lock-file names, in the order their rows appear within a directory.
inline constexpr std::array<std::string_view, 5> kLockFileNames = {"PARADOX.LCK", "PDOXUSRS.LCK", "PARADOX.NET",
                                                                   "PDOXUSRS.NET", "$PALMEM$"};
// The user-lock file, the one name whose content is read.
inline constexpr std::size_t kUserLockNameIndex = 1;
static_assert(kLockFileNames[kUserLockNameIndex] == "PDOXUSRS.LCK");

using LockFileNameTable = std::span<const std::string_view>;

// The window's activation hook: sets the names its listings search to kLockFileNames. A
// window's table starts empty, so a listing before the first activation finds nothing.
// Callers that are no window simply use the default of ScanOptions::names.
void SetLockFileNames(LockFileNameTable& names);

// A directory below the start that a listing could not read for a reason other than a lack
// of permission (which passes a directory over, as a user expects).
struct UnreadDirectory {
    std::string path;
    std::string message;
};

// What a listing could not do. A listing that reports anything here is incomplete.
struct ScanReport {
    std::vector<UnreadDirectory> unreadDirectories;
    bool complete() const { return unreadDirectories.empty(); }
};

struct ScanOptions {
    ScanProgress* progress = nullptr;  // optional
    unsigned jobs = 0;                 // directory reads in flight; 0 chooses by drive type
    LockFileNameTable names = kLockFileNames;
    ScanReport* report = nullptr;      // optional: filled with what the listing could not read
};

// Empties `list` and fills it with one row per lock file found in `root` and every
// directory the walk returns below it: directories in breadth-first order, within a
// directory the names in table order. Returns true when a lock file was found; otherwise the
// list holds only the placeholder row and the result is false.
// An Error raised while a row is built ends the listing: the rows so far stay (the last
// one with the texts it had received), no placeholder is added, and the error propagates.
bool ListLockFiles(Platform& platform, LockList& list, const std::string& root, const ScanOptions& options = {});

}  // namespace vardentil
