#include "cli/commands.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "cli/output.h"
#include "discovery/drives.h"
#include "discovery/scan.h"
#include "discovery/walk.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "removal/removal.h"

namespace vardentil::cli {

namespace {

// The start directory a listing uses; empty when there is none.
std::string startDirectory(Platform& platform, const ListOptions& options) {
    return options.dir.empty() ? platform.currentDriveRoot() : withTrailingSeparator(options.dir, platform.separator());
}

int noStartDirectory(std::ostream& err) {
    err << "vardentil-cli: the current directory cannot be resolved (was it deleted?); give DIR\n";
    return kExitUsage;
}

enum class Listed {
    Complete,
    Incomplete,   // ended with an error, or passed over directories it could not read
    Interrupted,  // cancelled by a signal: nothing may be removed
};

// Lists `root` into `rows`, and says on `err` what the listing could not do. The rows so far
// stay when it ends early.
Listed listInto(Platform& platform, const ListOptions& options, const std::string& root, LockList& rows,
                std::ostream& err) {
    ScanReport report;
    Listed listed = Listed::Complete;
    try {
        listLockFiles(platform, rows, root, ScanOptions{options.progress, options.jobs, kLockFileNames, &report});
    } catch (const Error& e) {
        err << "vardentil-cli: " << escapeText(e.what()) << '\n';
        listed = Listed::Incomplete;
    } catch (const Cancelled&) {
        err << "vardentil-cli: listing interrupted\n";
        listed = Listed::Interrupted;
    }
    for (const UnreadDirectory& dir : report.unreadDirectories) {
        err << "vardentil-cli: cannot read " << escapeText(dir.path) << ": " << escapeText(dir.message) << '\n';
    }
    if (listed == Listed::Complete && !report.complete()) listed = Listed::Incomplete;
    return listed;
}

// Prints the rows; with --holders, looks up who holds their files first, in one lookup for
// all of them, and says on `err` what the lookup could not see.
void printRows(Platform& platform, const ListOptions& options, LockList& rows, std::ostream& out, std::ostream& err) {
    if (options.holders) {
        const HolderLookup lookup = lookUpHolders(platform, rows, HolderSearchOptions{});
        if (!lookup.searched) {
            err << "vardentil-cli: --holders: this system cannot tell yet who holds a file\n";
        } else if (!lookup.note.empty()) {
            err << "vardentil-cli: " << escapeText(lookup.note) << '\n';
        }
    }
    if (options.json) {
        printRowsJson(rows, out, options.holders);
    } else {
        printRowsPlain(rows, out);
    }
}

// Selects the row a --file path names: the row whose file is these bytes, else the one whose
// file the table prints so (escaped). A printed form that several files share selects none.
void selectNamed(LockList& rows, const std::string& wanted, std::ostream& err) {
    std::vector<LockRow*> exact;
    std::vector<LockRow*> printed;
    for (LockRow& row : rows) {
        if (row.isPlaceholder() || row.file.empty()) continue;
        if (row.file == wanted) {
            exact.push_back(&row);
        } else if (escapeText(row.file) == wanted) {
            printed.push_back(&row);
        }
    }
    const std::vector<LockRow*>& chosen = exact.empty() ? printed : exact;
    if (chosen.empty()) {
        err << "vardentil-cli: not a listed lock file: " << escapeText(wanted) << '\n';
    } else if (exact.empty() && printed.size() > 1) {
        err << "vardentil-cli: " << escapeText(wanted) << " matches " << printed.size()
            << " listed lock files as printed; name the one meant by its own bytes\n";
    } else {
        for (LockRow* row : chosen) row->selected = true;
    }
}

}  // namespace

void resolveLinkedStart(Platform& platform, std::string& dir, std::ostream& err) {
    if (dir.empty()) return;
    const std::optional<StartFolder> start = platform.resolveStartFolder(dir);
    if (!start || !start->throughLink) return;  // missing or unreadable: the listing tells
    err << "vardentil-cli: " << escapeText(dir) << " leads through a symbolic link; listing " << escapeText(start->path)
        << " instead\n";
    dir = start->path;
}

int runList(Platform& platform, const ListOptions& options, std::ostream& out, std::ostream& err) {
    const std::string root = startDirectory(platform, options);
    if (root.empty()) return noStartDirectory(err);
    LockList rows;
    const Listed listed = listInto(platform, options, root, rows, err);
    printRows(platform, options, rows, out, err);
    return listed == Listed::Complete ? kExitOk : kExitFailure;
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
    const std::string root = startDirectory(platform, options.list);
    if (root.empty()) return noStartDirectory(console.err);
    LockList rows;
    const Listed listed = listInto(platform, options.list, root, rows, console.err);
    const bool complete = listed == Listed::Complete;
    if (listed == Listed::Interrupted) {
        printRows(platform, options.list, rows, console.out, console.err);
        return kExitFailure;
    }

    if (!options.all) {
        for (const auto& wanted : options.files) selectNamed(rows, wanted, console.err);
    }
    const auto count = std::count_if(rows.begin(), rows.end(),
                                     [&](const LockRow& r) { return isRemovable(r) && (options.all || r.selected); });
    // Said once, before anything is removed, so that failed rows "cannot check" do not
    // come as a surprise.
    if (count > 0) {
        const std::string notice = platform.removalNotice();
        if (!notice.empty()) console.err << "vardentil-cli: " << escapeText(notice) << '\n';
    }

    if (count > 0 && !options.yes) {
        if (!console.interactive) {
            console.err << "vardentil-cli: not removing " << count
                        << " lock file(s): standard input is not a terminal; confirm with --yes\n";
            printRows(platform, options.list, rows, console.out, console.err);
            return kExitUsage;
        }
        console.err << "Remove " << count << (count == 1 ? " lock file" : " lock files") << "? [y/N] " << std::flush;
        std::string answer;
        std::getline(console.in, answer);
        if (answer != "y" && answer != "Y" && answer != "yes" && answer != "YES" && answer != "Yes") {
            console.err << "vardentil-cli: nothing removed\n";
            printRows(platform, options.list, rows, console.out, console.err);
            return complete ? kExitOk : kExitFailure;
        }
    }

    if (options.all) {
        removeAll(platform, rows, root);
    } else {
        removeSelected(platform, rows, root);
    }
    printRows(platform, options.list, rows, console.out, console.err);
    const bool anyFailed =
        std::any_of(rows.begin(), rows.end(), [](const LockRow& r) { return r.mark == Mark::Failed; });
    return (!complete || anyFailed) ? kExitFailure : kExitOk;
}

}  // namespace vardentil::cli
