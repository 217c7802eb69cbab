#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "discovery/scan_progress.h"
#include "platform/platform.h"
#include "removal/removal.h"

namespace vardentil::cli {

// Exit codes of vardentil-cli, one meaning each (the manual's EXIT STATUS table).
// The listing was complete and every lock file that may be removed was removed, or there was
// nothing to do.
inline constexpr int kExitOk = 0;
// Some lock files were kept: in use, unread, or their removal failed (the rows say why); also
// a declined prompt.
inline constexpr int kExitKept = 1;
// The command line was wrong: an unknown command or option, a DIR that is not a directory, a
// --file that names no listed lock file (nothing is then removed), no current directory.
inline constexpr int kExitUsage = 2;
// The listing is incomplete (a directory could not be read, the listing ended with an error
// or was interrupted), a removal was interrupted, or output could not be written. Wins over
// kExitKept.
inline constexpr int kExitIncomplete = 3;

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
};

struct DrivesOptions {
    bool all = false;
    bool json = false;
};

struct RemoveOptions {
    ListOptions list;
    bool all = false;
    // The rows to remove, as the user types their paths: absolute, or relative to the current
    // directory. Every one must name a listed lock file.
    std::vector<std::string> files;
    bool yes = false;
    bool dryRun = false;  // show what would be removed and kept; remove nothing
    bool quiet = false;   // print only the rows kept or failed, and errors
    // Optional: lets a signal handler stop the removal between two files. The rows not tried
    // are then printed as such, and the run exits kExitIncomplete.
    RemovalProgress* progress = nullptr;
};

// How the remove command talks to the person running it.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
    bool interactive;  // standard input is a terminal
};

// Parses a duration as --older-than takes it: a whole number and a unit, s, m, h or d
// ("30m", "2h", "1d"). nullopt when it is none.
std::optional<std::int64_t> parseDuration(const std::string& text);

int runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err);
int runDrives(Platform& platform, const DrivesOptions& options, std::ostream& out);
int runRemove(Platform& platform, const RemoveOptions& options, Console& console);

}  // namespace vardentil::cli
