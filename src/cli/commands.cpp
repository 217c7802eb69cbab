#include "cli/commands.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>

#include "cli/output.h"
#include "cli/prometheus_output.h"
#include "discovery/drives.h"
#include "discovery/scan.h"
#include "discovery/walk.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "removal/removal.h"

namespace vardentil::cli {

namespace {

// How many unread directories stderr names before it only counts the rest.
constexpr std::size_t kNamedErrors = 5;

int noStartDirectory(std::ostream& err) {
    err << "vardentil-cli: the current directory cannot be resolved (was it deleted?); give DIR\n";
    return kExitUsage;
}

// The start directories of a run, as listed: each DIR resolved to the absolute, link-free
// directory it names (removal refuses a path through a link below the start, so a DIR named
// through a link is listed under the path it reaches, and said so). A DIR that cannot be
// resolved stays as named, and its listing says why. False when there is no DIR and the
// current directory cannot be resolved.
bool resolveRoots(Platform& platform, const ListOptions& options, std::vector<std::string>& roots, std::ostream& err) {
    const std::vector<std::string> dirs = options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs;
    for (const std::string& dir : dirs) {
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        if (!start) {
            if (options.dirs.empty()) return false;
            roots.push_back(withTrailingSeparator(dir, platform.separator()));
            continue;
        }
        if (start->throughLink) {
            err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; listing "
                << escapeText(start->path) << " instead\n";
        }
        roots.push_back(withTrailingSeparator(start->path, platform.separator()));
    }
    return true;
}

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
    LockList rows() const {
        LockList all;
        for (const LockList& list : lists) all.insert(all.end(), list.begin(), list.end());
        return all;
    }
};

std::int64_t nowSeconds(const ListOptions& options) {
    if (options.now != 0) return options.now;
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Lists every root in turn; stops at an interrupt. The rows so far stay when a listing ends
// early.
Listing listAll(Platform& platform, const ListOptions& options, std::vector<std::string> roots) {
    Listing listing;
    listing.roots = std::move(roots);
    const std::int64_t now = nowSeconds(options);
    for (const std::string& root : listing.roots) {
        const std::size_t errorsBefore = listing.errors.size();
        LockList rows;
        ScanReport report;
        try {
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
        std::erase_if(rows, [&](const LockRow& row) {
            if (row.isPlaceholder()) return true;
            // A row whose time is not known is not known to be recent: it stays.
            return options.olderThan && row.modifiedSeconds && now - *row.modifiedSeconds < *options.olderThan;
        });
        listing.lists.push_back(std::move(rows));
        if (listing.interrupted) break;
    }
    return listing;
}

// Looks up which listed files are open (Found rows then turn InUse), unless --no-holders; with
// --holders also who holds those in use, clients included. `sayFoundMayBeInUse`: a plain
// listing's reader has no other way to learn that some answers could not see everyone (a
// network share's other machines; a row whose use could not be told says so itself).
void lookUpUse(Platform& platform, const ListOptions& options, Listing& listing, bool quiet, bool sayFoundMayBeInUse,
               std::ostream& err) {
    if (options.noHolders) return;
    bool searched = true;
    std::string note;
    for (LockList& rows : listing.lists) {
        const HolderLookup lookup = lookUpHolders(platform, rows, UseLookupOptions{options.holders});
        searched = searched && lookup.searched;
        if (!lookup.note.empty()) note = lookup.note;
    }
    // Without --holders the in-use state is advisory, but an answer that could not see everyone
    // must not let a found row pass for an all-clear.
    if (!options.holders) {
        const auto found = [](const LockList& rows) {
            return std::any_of(rows.begin(), rows.end(), [](const LockRow& row) { return row.mark == Mark::Found; });
        };
        if (sayFoundMayBeInUse && searched && !note.empty() && !quiet &&
            std::any_of(listing.lists.begin(), listing.lists.end(), found)) {
            err << "vardentil-cli: a file listed as found may still be in use: " << escapeText(note) << '\n';
        }
        return;
    }
    if (!searched) {
        err << "vardentil-cli: --holders: this system cannot tell yet who holds a file\n";
    } else if (!note.empty() && !quiet) {
        err << "vardentil-cli: " << escapeText(note) << '\n';
    }
}

// Says on `err` what the listing could not read: the first few directories by name, then how
// many more, and how to see them.
void reportErrors(const Listing& listing, const ListOptions& options, std::ostream& err) {
    std::size_t named = 0;
    std::size_t directories = 0;
    std::size_t denied = 0;
    for (const ListingError& e : listing.errors) {
        if (e.kind == ErrorKind::Ended) {
            err << "vardentil-cli: " << escapeText(e.reason) << '\n';
            continue;
        }
        ++directories;
        if (e.kind == ErrorKind::Denied) ++denied;
        if (named < kNamedErrors) {
            err << "vardentil-cli: cannot read " << escapeText(e.path) << ": " << escapeText(e.reason) << '\n';
            ++named;
        }
    }
    if (directories > named) {
        err << "vardentil-cli: and " << directories - named << " more director"
            << (directories - named == 1 ? "y" : "ies") << " that could not be read\n";
    }
    if (listing.interrupted) err << "vardentil-cli: listing interrupted\n";
    if (directories > 0) {
        err << "vardentil-cli: the listing is incomplete: " << directories << " director"
            << (directories == 1 ? "y" : "ies") << " could not be read";
        if (denied > 0 && !options.deniedHint.empty()) err << " (" << options.deniedHint << ")";
        err << '\n';
    }
}

void printRows(const ListOptions& options, const Listing& listing, const LockList& rows, std::ostream& out) {
    if (options.json) {
        ListingFacts facts{listing.roots, listing.complete(), {}};
        for (const ListingError& e : listing.errors) facts.errors.push_back(ListingErrorText{e.path, e.reason});
        printRowsJson(rows, facts, out);
    } else {
        printRowsPlain(rows, out, options.holders, listing.roots);
    }
}

// A row the run meant to remove that is still there for a reason other than being a
// directory lock: in use, unread, or failed; before the removal also one that it will keep
// because whether it is in use cannot be checked, so that a dry run exits as the removal would.
bool isKept(const LockRow& row) {
    return row.mark == Mark::InUse || row.mark == Mark::Unread || row.mark == Mark::Failed ||
           (isRemovable(row) && !willBeTried(row));
}

// A --file path as an absolute path: one typed relative to the current directory is joined to
// it; "." and ".." are resolved by their text.
std::string absoluteFile(Platform& platform, const std::string& wanted) {
    std::filesystem::path path(wanted);
    if (path.is_relative()) {
        const std::optional<StartFolder> current = platform.resolveStartFolder(".");
        if (!current) return wanted;
        path = std::filesystem::path(current->path) / path;
    }
    return path.lexically_normal().string();
}

// Selects the row a --file path names: the row whose file is these bytes (as typed, or as an
// absolute path), else the one whose file the table prints so (escaped). False, said on
// `err`, when it names none, or several as printed.
bool selectNamed(Platform& platform, Listing& listing, const std::string& wanted, std::ostream& err) {
    const std::string absolute = absoluteFile(platform, wanted);
    std::vector<LockRow*> exact;
    std::vector<LockRow*> printed;
    for (LockList& rows : listing.lists) {
        for (LockRow& row : rows) {
            if (row.file.empty()) continue;
            if (row.file == wanted || row.file == absolute) {
                exact.push_back(&row);
            } else if (escapeText(row.file) == wanted || escapeText(row.file) == absolute) {
                printed.push_back(&row);
            }
        }
    }
    const std::vector<LockRow*>& chosen = exact.empty() ? printed : exact;
    if (chosen.empty()) {
        err << "vardentil-cli: not a listed lock file: " << escapeText(wanted) << '\n';
        return false;
    }
    if (exact.empty() && printed.size() > 1) {
        err << "vardentil-cli: " << escapeText(wanted) << " matches " << printed.size()
            << " listed lock files as printed; name the one meant by its own bytes\n";
        return false;
    }
    for (LockRow* row : chosen) row->selected = true;
    return true;
}

std::string lockFiles(std::size_t count) { return std::to_string(count) + (count == 1 ? " lock file" : " lock files"); }

}  // namespace

std::optional<std::int64_t> parseDuration(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    std::int64_t value = 0;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isdigit(c)) return std::nullopt;
        if (value > (std::numeric_limits<std::int64_t>::max() / unit - 9) / 10) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value * unit;
}

// The metrics of each root (--prometheus). A root that an interrupt kept from being listed is
// incomplete and has no rows.
void printMetrics(const Listing& listing, std::int64_t now, std::ostream& out) {
    std::vector<RootMetrics> metrics;
    for (std::size_t i = 0; i < listing.roots.size(); ++i) {
        std::string root = listing.roots[i];
        // "/srv/paradox/" is named as the user names it; "/" and "c:\\" stay as they are.
        if (root.size() > 1 && !(root.size() == 3 && root[1] == ':')) root.pop_back();
        RootMetrics m{std::move(root)};
        if (i < listing.lists.size()) {
            m.rows = &listing.lists[i];
            m.unreadDirectories = listing.errorCounts[i];
            m.complete = m.unreadDirectories == 0 && !(listing.interrupted && i + 1 == listing.lists.size());
        } else {
            m.complete = false;
        }
        metrics.push_back(std::move(m));
    }
    printPrometheus(metrics, now, out);
}

int runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err) {
    std::vector<std::string> roots;
    if (!resolveRoots(platform, options, roots, err)) return noStartDirectory(err);
    Listing listing = listAll(platform, options, std::move(roots));
    if (!listing.interrupted) lookUpUse(platform, options, listing, false, !options.json && !options.prometheus, err);
    if (options.prometheus) {
        printMetrics(listing, nowSeconds(options), out);
    } else {
        printRows(options, listing, listing.rows(), out);
    }
    reportErrors(listing, options, err);
    return listing.complete() ? kExitOk : kExitIncomplete;
}

int runDrives(Platform& platform, const DrivesOptions& options, std::ostream& out) {
    // Without --all: the drives the window offers.
    const std::vector<Drive> drives = options.all ? platform.drives() : offeredDrives(platform);
    if (options.json) {
        printDrivesJson(drives, out);
    } else {
        printDrivesPlain(drives, options.all, out);
    }
    return kExitOk;
}

int runRemove(Platform& platform, const RemoveOptions& options, Console& console) {
    const ListOptions& list = options.list;
    std::vector<std::string> roots;
    if (!resolveRoots(platform, list, roots, console.err)) return noStartDirectory(console.err);
    Listing listing = listAll(platform, list, std::move(roots));
    if (listing.interrupted) {
        printRows(list, listing, listing.rows(), console.out);
        reportErrors(listing, list, console.err);
        return kExitIncomplete;
    }
    lookUpUse(platform, list, listing, options.quiet, false, console.err);

    if (!options.all) {
        bool everyFileListed = true;
        for (const auto& wanted : options.files) {
            everyFileListed = selectNamed(platform, listing, wanted, console.err) && everyFileListed;
        }
        if (!everyFileListed) {
            console.err << "vardentil-cli: nothing removed\n";
            reportErrors(listing, list, console.err);
            return kExitUsage;
        }
    }
    const auto chosen = [&](const LockRow& r) { return options.all || r.selected; };
    std::size_t toRemove = 0;
    std::size_t toKeep = 0;
    for (const LockList& rows : listing.lists) {
        for (const LockRow& row : rows) {
            if (!chosen(row) || row.mark == Mark::Removed) continue;
            ++(willBeTried(row) ? toRemove : toKeep);
        }
    }
    // What an exit says once the rows are final.
    const auto outcome = [&] {
        if (!listing.complete()) return kExitIncomplete;
        for (const LockList& rows : listing.lists) {
            if (std::any_of(rows.begin(), rows.end(), [&](const LockRow& r) { return chosen(r) && isKept(r); })) {
                return kExitKept;
            }
        }
        return kExitOk;
    };
    // With --quiet, only the rows kept or failed, and nothing at all when there are none.
    const auto show = [&] {
        LockList rows = listing.rows();
        if (options.quiet) {
            std::erase_if(rows, [&](const LockRow& r) { return !chosen(r) || !isKept(r); });
            if (rows.empty()) return;
        }
        printRows(list, listing, rows, console.out);
    };
    const std::string plan = lockFiles(toRemove) + " to remove, " + std::to_string(toKeep) + " to keep";

    if (options.dryRun) {
        show();
        if (!options.quiet) console.err << "vardentil-cli: dry run, nothing removed: " << plan << '\n';
        reportErrors(listing, list, console.err);
        return outcome();
    }
    // Said once, before anything is removed, so that failed rows "cannot check" do not
    // come as a surprise.
    if (toRemove > 0 && !options.quiet) {
        const std::string notice = platform.removalNotice();
        if (!notice.empty()) console.err << "vardentil-cli: " << escapeText(notice) << '\n';
    }
    if (toRemove > 0 && !options.yes) {
        if (!console.interactive) {
            console.err << "vardentil-cli: not removing " << lockFiles(toRemove)
                        << ": standard input is not a terminal; confirm with --yes\n";
            show();
            reportErrors(listing, list, console.err);
            return kExitUsage;
        }
        // The rows first, then one question with both counts.
        show();
        console.err << "Remove " << lockFiles(toRemove) << " and keep " << toKeep << "? [y/N] " << std::flush;
        std::string answer;
        std::getline(console.in, answer);
        if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES" && answer != "Yes") {
            console.err << "vardentil-cli: nothing removed\n";
            return kExitKept;
        }
    }

    for (std::size_t i = 0; i < listing.lists.size(); ++i) {
        if (options.all) {
            removeAll(platform, listing.lists[i], listing.roots[i]);
        } else {
            removeSelected(platform, listing.lists[i], listing.roots[i]);
        }
    }
    show();
    reportErrors(listing, list, console.err);
    return outcome();
}

}  // namespace vardentil::cli
