#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_code.h"
#include "cli/list_command.h"
#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace CLI {  // NOLINT(readability-identifier-naming): CLI11's namespace, declared here, not named
class App;
}

// The steps that list and remove share: resolving each DIR, listing it, asking which files are
// in use, and saying what could not be read.

namespace vardentil::cli {

enum class ErrorKind {
    Unread,  // a directory that could not be read: an I/O error, a stale handle, no open files
    Denied,  // a directory that could not be opened for lack of permission
    Ended,   // the listing of a root ended with this error
};

struct ListingError {
    std::string path;
    std::string reason;
    ErrorKind kind = ErrorKind::Unread;
};

// What the listings of every DIR found, and what they could not read.
struct Listing {
    std::vector<std::string> roots;  // ending with the separator
    std::vector<LockList> lists;     // one per root listed, without the placeholder
    std::vector<ListingError> errors;
    std::vector<std::size_t> errorCounts;  // one per root listed: how many of `errors` are its
    bool interrupted = false;              // cancelled by a signal: nothing may be removed

    bool complete() const { return errors.empty() && !interrupted; }
    LockList rows() const;
};

// Adds the options of a listing, as list and remove take them: --json, --holders,
// --no-holders, --jobs, --older-than and DIR.
void addListingOptions(CLI::App& command, ListOptions& options);

// The seconds since 1970 UTC that --older-than counts back from.
std::int64_t nowSeconds(const ListOptions& options);

// The start directories of a run, as listed: each DIR resolved to the absolute, link-free
// directory it names (removal refuses a path through a link below the start, so a DIR named
// through a link is listed under the path it reaches, and said so). A DIR that cannot be
// resolved stays as named, and its listing says why. Returns ExitCode::Ok, or ExitCode::Usage,
// said on `err`, when there is no DIR and the current directory cannot be resolved, or when a
// DIR leads through a link that another user could have planted: then nothing is listed at all.
ExitCode resolveRoots(Platform& platform, const ListOptions& options, std::vector<std::string>& roots,
                      std::ostream& err);

// Lists every root in turn; stops at an interrupt. The rows so far stay when a listing ends
// early.
Listing listAll(Platform& platform, const ListOptions& options, std::vector<std::string> roots);

// Looks up which listed files are open (Found rows then turn InUse), unless --no-holders; with
// --holders also who holds those in use, clients included. `sayFoundMayBeInUse`: a plain
// listing's reader has no other way to learn that some answers could not see everyone (a
// network share's other machines; a row whose use could not be told says so itself).
void lookUpUse(Platform& platform, const ListOptions& options, Listing& listing, bool quiet, bool sayFoundMayBeInUse,
               std::ostream& err);

// Says on `err` what the listing could not read: the first few directories by name, then how
// many more, and how to see them.
void reportErrors(const Listing& listing, const ListOptions& options, std::ostream& err);

// Prints `rows` of the listing as a table, or as one JSON object with the listing's facts.
void printRows(const ListOptions& options, const Listing& listing, const LockList& rows, std::ostream& out);

}  // namespace vardentil::cli
