#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/share_settings.h"
#include "discovery/scan_progress.h"
#include "platform/platform.h"

// Why lock files keep going stale below a directory: the checks behind `vardentil-cli check`
// and the windows' Check dialog. Built on a listing (listLockFiles) and one holder lookup.

namespace vardentil {

enum class FindingKind {
    ShareSettings,   // a share that holds the directory lets clients cache or skips locks
    NetworkPaths,    // the user-lock files record more than one network path
    NetFiles,        // more than one PDOXUSRS.NET
    DirectoryLock,   // a directory lock, held or not
    StaleLockFiles,  // lock files older than the threshold that nobody holds, in one directory
};

// The name scripts read ("share-settings", "network-paths", "net-files", "directory-lock",
// "stale-lock-files").
const char* findingKindName(FindingKind kind);

// A lock file as a finding names it.
struct SeenLockFile {
    std::string file;                      // its path
    std::string directory;                 // the directory it lies in, ending with the separator
    std::optional<std::int64_t> modified;  // seconds since 1970 UTC (LockRow::modifiedSeconds); nullopt: no time
};

// The user-lock files that record one network path (after folding ASCII case and dropping
// trailing backslashes).
struct NetworkPathGroup {
    std::string path;  // as the first of them records it
    struct Use {
        std::string file;     // the user-lock file
        std::string netPath;  // the path as this file records it
    };
    std::vector<Use> files;
};

// One finding. `kind` says which of the fields below it fills.
struct Finding {
    FindingKind kind = FindingKind::ShareSettings;
    std::string root;  // the checked directory it was found below
    // ShareSettings: the share and its settings.
    std::optional<ShareCheck> share;
    // NetworkPaths: two groups or more.
    std::vector<NetworkPathGroup> networkPaths;
    // NetFiles: each PDOXUSRS.NET. DirectoryLock: the lock, one file. StaleLockFiles: the files
    // of one directory.
    std::vector<SeenLockFile> files;
    // DirectoryLock: whether some process holds it; nullopt: not known (see the report's
    // errors). Its holders, where any were found.
    std::optional<bool> held;
    std::vector<Holder> holders;
    // DirectoryLock and StaleLockFiles: the directory.
    std::string directory;
};

// A finding that could not be made, or a part of a directory that could not be looked at.
struct CheckError {
    std::string path;  // the directory concerned; empty: not one directory
    // The kind of finding not made (findingKindName); empty: the listing itself.
    std::string finding;
    std::string reason;  // for the user, a sentence
};

// What the check learned of the Samba shares holding one checked directory.
struct RootShares {
    std::string root;
    bool looked = false;             // the platform could look for a Samba server
    std::vector<ShareCheck> shares;  // every share whose path holds the directory
    // Why there are none, for the user: no server runs, or the directory is on no share.
    std::string note;
};

struct CheckOptions {
    ScanProgress* progress = nullptr;  // optional: cancels the listing
    unsigned jobs = 0;                 // directory reads in flight; 0 chooses by drive type
    std::int64_t now = 0;              // seconds since 1970 UTC, to age lock files against
    // A lock file nobody holds is stale once older than this.
    std::chrono::seconds staleAfter{std::chrono::hours(24)};
    bool shares = true;  // look at the Samba shares holding each directory
};

struct CheckReport {
    std::vector<std::string> roots;  // the checked directories, ending with the separator
    std::vector<RootShares> shares;  // per root, in order (empty when not asked)
    std::vector<Finding> findings;   // per root, in the order of FindingKind
    std::vector<CheckError> errors;
    // Every finding could be made: no error, no interruption.
    bool complete() const { return errors.empty(); }
};

// Checks each directory of `roots` (paths the platform resolved, with or without a trailing
// separator): one listing and one holder lookup per directory, and, with `options.shares`, one
// look at the running Samba servers' configurations for all of them. A finding that cannot be
// made becomes an error with its reason, never silence. Raises Cancelled when
// `options.progress` asks to stop; errors of the platform become errors of the report.
CheckReport runCheck(Platform& platform, const std::vector<std::string>& roots, const CheckOptions& options);

// The network path a user-lock file records, in the form paths are compared in: ASCII letters
// folded to capitals, trailing backslashes dropped.
std::string comparableNetworkPath(std::string_view path);

}  // namespace vardentil
