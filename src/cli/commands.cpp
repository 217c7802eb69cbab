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
#include "platform/paths.h"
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
// resolved stays as named, and its listing says why. Returns kExitOk, or kExitUsage, said on
// `err`, when there is no DIR and the current directory cannot be resolved, or when a DIR leads
// through a link that another user could have planted: then nothing is listed at all.
int resolveRoots(Platform& platform, const ListOptions& options, std::vector<std::string>& roots, std::ostream& err) {
    const std::vector<std::string> dirs = options.dirs.empty() ? std::vector<std::string>{"."} : options.dirs;
    for (const std::string& dir : dirs) {
        const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
        if (!start) {
            if (options.dirs.empty()) return noStartDirectory(err);
            roots.push_back(withTrailingSeparator(dir, platform.separator()));
            continue;
        }
        if (!start->untrustedLink.empty()) {
            err << "vardentil-cli: not listing " << escapeText(dir) << ": " << escapeText(start->untrustedLink) << "\n";
            return kExitUsage;
        }
        if (start->throughLink) {
            err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; listing "
                << escapeText(start->path) << " instead\n";
        }
        roots.push_back(withTrailingSeparator(start->path, platform.separator()));
    }
    return kExitOk;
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
            // A leftover of an interrupted removal is never filtered away, however recent: a
            // held one must get its name back, and each must be seen. A row whose time is not
            // known is not known to be recent: it stays.
            return !row.leftoverOf && options.olderThan && row.modifiedSeconds &&
                   now - *row.modifiedSeconds < *options.olderThan;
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
// because whether it is in use cannot be checked, so that a dry run exits as the removal would;
// and a directory lock that an interrupted removal left under a private name, which Paradox does
// not see there and which needs a hand.
bool isKept(const LockRow& row) {
    return row.mark == Mark::InUse || row.mark == Mark::Unread || row.mark == Mark::Failed ||
           (isRemovable(row) && !willBeTried(row)) || (row.mark == Mark::DirLock && row.leftoverOf);
}

// A --file path as an absolute path: one typed relative to the current directory is joined to
// it; "." and ".." are resolved by their text.
std::string absoluteFile(Platform& platform, const std::string& wanted) {
    std::filesystem::path path(wanted);
    if (path.is_relative()) {
        const std::optional<StartFolder> current = platform.resolveStartFolder(".");
        if (!current || current->path.empty()) return wanted;
        path = std::filesystem::path(current->path) / path;
    }
    return path.lexically_normal().string();
}

// A path's own bytes as bash, zsh and ksh read them back: $'...' with every byte that is not
// printable ASCII, and the backslash and quote, escaped. Safe to print, and never the table's
// printed form of another name.
std::string ownBytesForm(std::string_view path) {
    static const char* hex = "0123456789abcdef";
    std::string out = "$'";
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Selects the row a --file path names: the row whose file is these bytes (as typed, or as an
// absolute path), or the one whose file the table prints so (escaped). A backslash is printed
// as it is, so one text can be one file's bytes and another's printed form: a text that more
// than one listed file answers to, either way, names none of them. False, said on `err`, when
// it names none.
bool selectNamed(Platform& platform, Listing& listing, const std::string& wanted, std::ostream& err) {
    const std::string absolute = absoluteFile(platform, wanted);
    std::vector<LockRow*> named;
    for (LockList& rows : listing.lists) {
        for (LockRow& row : rows) {
            if (row.file.empty()) continue;
            const std::string printed = escapeText(row.file);
            if (row.file == wanted || row.file == absolute || printed == wanted || printed == absolute) {
                named.push_back(&row);
            }
        }
    }
    if (named.empty()) {
        err << "vardentil-cli: not a listed lock file: " << escapeText(wanted) << '\n';
        return false;
    }
    // One file may be listed twice, under two DIRs: that is one file still.
    std::vector<std::string> files;
    for (const LockRow* row : named) {
        if (std::find(files.begin(), files.end(), row->file) == files.end()) files.push_back(row->file);
    }
    if (files.size() > 1) {
        err << "vardentil-cli: " << escapeText(wanted) << " matches " << files.size()
            << " listed lock files as printed, so it names none of them:\n";
        for (const std::string& file : files) {
            err << "vardentil-cli:   " << escapeText(file) << "  (its own bytes: " << ownBytesForm(file) << ")\n";
        }
        err << "vardentil-cli: give the one meant by its own bytes, as in bash's $'...' above; one whose own bytes "
               "are the printed form itself is named alone when only its directory is listed (DIR)\n";
        return false;
    }
    for (LockRow* row : named) row->selected = true;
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
        // Named as JSON's "roots" name it ("/srv/paradox/"), so that both can be matched.
        RootMetrics m{listing.roots[i]};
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
    if (const int code = resolveRoots(platform, options, roots, err); code != kExitOk) return code;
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
    if (const int code = resolveRoots(platform, list, roots, console.err); code != kExitOk) return code;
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
    RemovalProgress ownProgress;
    RemovalProgress& progress = options.progress != nullptr ? *options.progress : ownProgress;
    bool interrupted = false;  // the removal stopped between two files: the rest were not tried
    // What an exit says once the rows are final.
    const auto outcome = [&] {
        if (!listing.complete() || interrupted) return kExitIncomplete;
        for (const LockList& rows : listing.lists) {
            if (std::any_of(rows.begin(), rows.end(), [&](const LockRow& r) { return chosen(r) && isKept(r); })) {
                return kExitKept;
            }
        }
        return kExitOk;
    };
    // The rows chosen (with --file, those it names: the question is about them alone); with
    // --quiet, only those kept or failed, and nothing at all when there are none.
    const auto show = [&] {
        LockList rows = listing.rows();
        // After an interrupt, the rows still to be tried were not tried: kept.
        std::erase_if(rows, [&](const LockRow& r) {
            return !chosen(r) || (options.quiet && !(isKept(r) || (interrupted && isRemovable(r))));
        });
        if (options.quiet && rows.empty()) return;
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
        if (!notice.empty()) console.err << "vardentil-cli: " << messageText(escapeText(notice)) << '\n';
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
        // Once interrupted, the later roots' rows are all marked not tried.
        const bool done = options.all ? removeAll(platform, listing.lists[i], listing.roots[i], &progress)
                                      : removeSelected(platform, listing.lists[i], listing.roots[i], &progress);
        interrupted = interrupted || !done;
    }
    show();
    if (interrupted) {
        const std::size_t tried = progress.rowsTried.load();
        console.err << "vardentil-cli: removal interrupted: " << lockFiles(tried) << " tried, "
                    << (toRemove > tried ? toRemove - tried : 0) << " not tried\n";
    }
    reportErrors(listing, list, console.err);
    return outcome();
}

}  // namespace vardentil::cli
