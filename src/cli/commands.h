#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "discovery/scan_progress.h"
#include "platform/platform.h"

namespace vardentil::cli {

// Exit codes of vardentil-cli.
inline constexpr int kExitOk = 0;
// A removal failed, or the listing is incomplete: it ended with an error, was interrupted, or
// passed over a directory it could not read for a reason other than a lack of permission.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;  // also: no DIR, and the current directory cannot be resolved

struct ListOptions {
    std::string dir;  // empty: the root of the drive of the current directory
    bool json = false;
    unsigned jobs = 0;                 // 0: chosen by drive type
    ScanProgress* progress = nullptr;  // optional: lets a signal handler cancel the listing
    bool holders = false;              // look up who holds each lock file (HELD BY, "heldBy")
};

struct DrivesOptions {
    bool all = false;
    bool json = false;
};

struct RemoveOptions {
    ListOptions list;
    bool all = false;
    std::vector<std::string> files;  // File texts of the rows to remove
    bool yes = false;
};

// How the remove command talks to the person running it.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool interactive;  // standard input is a terminal
};

// Removal refuses a path that leads through a symbolic link below the listing's start, so a
// start directory named through a link is listed under the link-free path it reaches
// (Platform::resolveStartFolder), and every listed lock file stays removable. Says so on `err`
// when it changes `dir`; any other `dir` stays as named (a relative one lists relative paths).
void resolveLinkedStart(Platform& platform, std::string& dir, std::ostream& err);

int runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err);
int runDrives(Platform& platform, const DrivesOptions& options, std::ostream& out);
int runRemove(Platform& platform, const RemoveOptions& options, Console& console);

}  // namespace vardentil::cli
