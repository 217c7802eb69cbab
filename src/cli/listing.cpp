/*
 * Carries a listing from the named directories to printed rows and error messages. Start
 * directories are resolved first, then listed in turn into a Listing, which the use lookup updates
 * in place before rows and errors are printed from it. The Listing is the state these steps share:
 * its lists and error counts run parallel to its roots, but end early after an interrupt. Errors
 * are gathered while listing and said only by the reporting step, so a root that fails does not
 * keep the next one from being listed.
 */
#include "cli/listing.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <ostream>

#include "cli/console.h"
#include "cli/options.h"
#include "cli/output.h"
#include "discovery/scan.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "removal/holders.h"

namespace vardentil::cli {

namespace {

// How many unread directories stderr names before it only counts the rest.
constexpr std::size_t kNamedErrors = 5;

ExitCode noStartDirectory(std::ostream& err) {
    err << "vardentil-cli: the current directory cannot be resolved (was it deleted?); give DIR\n";
    return ExitCode::Usage;
}

}  // namespace

// Joins the lists in root order into a copy, so changing the result leaves the listing as it was.
// Roots that overlap can yield the same file twice, as nothing is merged here.
LockList Listing::rows() const {
    LockList all;
    for (const LockList& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::int64_t nowSeconds(const ListOptions& options) {
    // Zero stands for the clock, so a run cannot be pinned to the epoch itself.
    if (options.now != 0) return options.now;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ExitCode resolveRoots(Platform& platform, const ListOptions& options, std::vector<std::string>& roots,
                      std::ostream& err) {
    const std::vector<std::string> dirs = options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs;
    for (const std::string& dir : dirs) {
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        if (!start) {
            // With no DIR given, the only entry is ".", so this failure ends the run instead of
            // becoming a root that cannot be listed.
            if (options.dirs.empty()) return noStartDirectory(err);
            roots.push_back(withTrailingSeparator(dir, platform.separator()));
            continue;
        }
        if (!start->untrustedLink.empty()) {
            err << "vardentil-cli: not listing " << escapeText(dir) << ": " << escapeText(start->untrustedLink) << "\n";
            // Roots resolved before this one are already in `roots`, so a caller must not use the
            // vector unless the result is Ok.
            return ExitCode::Usage;
        }
        if (start->throughLink) {
            err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; listing "
                << escapeText(start->path) << " instead\n";
        }
        roots.push_back(withTrailingSeparator(start->path, platform.separator()));
    }
    return ExitCode::Ok;
}

Listing listAll(Platform& platform, const ListOptions& options, std::vector<std::string> roots) {
    Listing listing;
    listing.roots = std::move(roots);
    // Read once, before the first root, so that every root is filtered against the same moment
    // however long the listing takes.
    const std::int64_t now = nowSeconds(options);
    for (const std::string& root : listing.roots) {
        // The errors of all roots share one vector; the growth since this mark is this root's
        // count. With 2 errors before and 5 after, the root is charged with 3.
        const std::size_t errorsBefore = listing.errors.size();
        LockList rows;
        ScanReport report;
        try {
            // `rows` and `report` live outside the try block, so what was gathered before an
            // exception is still recorded below.
            listLockFiles(platform, rows, root, ScanOptions{options.progress, options.jobs, kLockFileNames, &report});
        } catch (const Error& e) {
            listing.errors.push_back(ListingError{root, e.what(), ErrorKind::Ended});
        } catch (const Cancelled&) {
            listing.interrupted = true;
        }
        for (const UnreadDirectory& dir : report.unreadDirectories) {
            listing.errors.push_back(ListingError{dir.path, dir.message, ErrorKind::Unread});
        }
        for (const std::string& dir : report.deniedDirectories) {
            listing.errors.push_back(ListingError{dir, kReasonPermissionDenied, ErrorKind::Denied});
        }
        listing.errorCounts.push_back(listing.errors.size() - errorsBefore);
        // Age is now minus the modification time, and a row exactly at the limit stays. With now
        // 1000 and a limit of 300, a file modified at 800 (age 200) is dropped and one at 700 (age
        // 300) is kept. A time in the future gives a negative age, which counts as recent.
        std::erase_if(rows, [&](const LockRow& row) {
            // A leftover of an interrupted removal is never filtered away, however recent: a
            // held one must get its name back, and each must be seen. A row whose time is not
            // known is not known to be recent: it stays.
            return !row.leftoverOf && options.olderThan && row.modifiedSeconds &&
                   now - *row.modifiedSeconds < *options.olderThan;
        });
        // An interrupted root still gets its list and its error count before the loop ends, so
        // both vectors keep the same length and the last entry is the one cut short.
        listing.lists.push_back(std::move(rows));
        if (listing.interrupted) break;
    }
    return listing;
}

void lookUpUse(Platform& platform, const ListOptions& options, Listing& listing, bool quiet, bool sayFoundMayBeInUse,
               std::ostream& err) {
    if (options.noHolders) return;
    bool searched = true;
    std::string note;
    for (LockList& rows : listing.lists) {
        const RowsLookup lookup = lookUpRows(platform, rows, UseLookupOptions{options.holders});
        // One root that could not be searched makes the whole answer unsearched, yet the lookup
        // still runs for the remaining roots.
        searched = searched && lookup.searched;
        // Only the last note that is not empty survives, so several roots lead to one message at
        // most.
        if (!lookup.note.empty()) note = lookup.note;
    }
    // Without --holders the in-use state is advisory, but an answer that could not see everyone
    // must not let a found row pass for an all-clear.
    if (!options.holders) {
        const auto found = [](const LockList& rows) {
            return std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return row.mark == Mark::Found; });
        };
        // Checked after the lookup has updated the marks: if no row is still Found, there is
        // nothing the warning could apply to.
        if (sayFoundMayBeInUse && searched && !note.empty() && !quiet &&
            std::any_of(listing.lists.begin(), listing.lists.end(), found)) {
            err << "vardentil-cli: a file listed as found may still be in use: " << messageText(escapeText(note))
                << '\n';
        }
        return;
    }
    if (!searched) {
        err << "vardentil-cli: --holders: this system cannot tell yet who holds a file\n";
    } else if (!note.empty() && !quiet) {
        err << "vardentil-cli: " << messageText(escapeText(note)) << '\n';
    }
}

void reportErrors(const Listing& listing, const ListOptions& options, std::ostream& err) {
    std::size_t named = 0;
    std::size_t directories = 0;
    std::size_t denied = 0;
    for (const ListingError& e : listing.errors) {
        if (e.kind == ErrorKind::Ended) {
            err << "vardentil-cli: " << escapeText(e.reason) << '\n';
            // An ended listing is not counted as an unread directory and does not use up one of
            // the named places. If it is the only error, no closing summary follows, though
            // complete() is false.
            continue;
        }
        ++directories;
        if (e.kind == ErrorKind::Denied) ++denied;
        if (named < kNamedErrors) {
            err << "vardentil-cli: cannot read " << escapeText(e.path) << ": " << escapeText(e.reason) << '\n';
            ++named;
        }
    }
    // With 7 unread directories, 5 are named and this says "and 2 more directories"; with 5 or
    // fewer it says nothing.
    if (directories > named) {
        err << "vardentil-cli: and " << directories - named << " more director"
            << (directories - named == 1 ? "y" : "ies") << " that could not be read\n";
    }
    if (listing.interrupted) err << "vardentil-cli: listing interrupted\n";
    if (directories > 0) {
        err << "vardentil-cli: the listing is incomplete: " << directories << " director"
            << (directories == 1 ? "y" : "ies") << " could not be read";
        // One denied directory is enough for the hint, even when others failed for different
        // reasons.
        if (denied > 0 && !options.deniedHint.empty()) err << " (" << options.deniedHint << ")";
        err << '\n';
    }
}

void printRows(const ListOptions& options, const Listing& listing, const LockList& rows, std::ostream& out) {
    if (options.json) {
        // The facts describe the whole listing even if `rows` is only a part of it, and they carry
        // every error, not just the few that stderr names.
        ListingFacts facts{listing.roots, listing.complete(), {}};
        for (const ListingError& e : listing.errors) facts.errors.push_back(ListingErrorText{e.path, e.reason});
        printRowsJson(rows, facts, out);
    } else {
        printRowsPlain(rows, out, options.holders, listing.roots);
    }
}

void addListingOptions(CLI::App& command, ListOptions& options) {
    command.add_flag("--json", options.json, "Print one JSON object instead of a table");
    CLI::Option* holders =
        command.add_flag("--holders", options.holders,
                         "Show who holds each lock file open: processes, and for smbd the SMB client (HELD BY)");
    CLI::Option* noHolders = command.add_flag("--no-holders", options.noHolders,
                                              "Do not look up which lock files are open: no row is shown in-use");
    // The exclusion works in both directions, so giving both flags is a usage error in either
    // order.
    holders->excludes(noHolders);
    addJobsOption(command, options.jobs);
    addDurationOption(
        command, "--older-than", [&options](std::int64_t seconds) { options.olderThan = seconds; },
        "Only lock files not modified within DURATION (30m, 2h, 1d; s, m, h or d)", "30m, 2h or 1d");
    command.add_option("DIR", options.dirs, "Directories to search, in turn (default: the current directory)")
        ->type_name("")
        ->check(CLI::Validator(
            [](std::string& dir) {
                // An empty string accepts the value; other text is the parser's error message. The
                // check runs during parsing, so a directory can still vanish before resolveRoots
                // reaches it, which is why that step handles a failed resolution too.
                switch (pathKind(dir)) {
                case PathKind::Directory: return std::string();
                case PathKind::Other: return "not a directory: " + escapeText(dir);
                case PathKind::Missing: break;
                }
                return "no such directory: " + escapeText(dir);
            },
            "", "DIR"));
}

}  // namespace vardentil::cli
