#include "cli/remove_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>

#include "cli/listing.h"
#include "cli/output.h"
#include "removal/removal.h"
#include "text/escape_text.h"

namespace vardentil::cli {

namespace {

constexpr ExitMeaning kRemoveExits[] = {
    {ExitCode::Ok,
     "the listing was complete and every lock file that may be removed was removed, or there was nothing to do"},
    {ExitCode::Kept,
     "some lock files were kept: in use, unread, or their removal failed (the rows say why), or a directory lock "
     "lies under the private name of an interrupted removal; or the question was answered no"},
    {ExitCode::Usage,
     "usage error: as for list, or a --file that names no listed lock file or several, or no terminal to ask and "
     "no --yes (nothing is then removed)"},
    {ExitCode::Incomplete,
     "the listing is incomplete (the rows found are still removed), or the output could not be written; this "
     "wins over 1"},
};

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

// One run of remove, step by step: list, select, plan, ask, remove, and say how it went.
class RemoveRun {
public:
    RemoveRun(Platform& platform, const RemoveOptions& options, Console& console)
        : platform_(platform), options_(options), console_(console) {}

    ExitCode run() {
        if (const std::optional<ExitCode> early = listAndLookUp()) return *early;
        if (!options_.all && !selectFiles()) {
            console_.err << "vardentil-cli: nothing removed\n";
            reportErrors(listing_, options_.list, console_.err);
            return ExitCode::Usage;
        }
        countPlan();
        if (options_.dryRun) return dryRun();
        sayRemovalNotice();
        if (toRemove_ > 0 && !options_.yes) {
            if (!console_.interactive) return refuseWithoutTerminal();
            if (!confirmed()) {
                console_.err << "vardentil-cli: nothing removed\n";
                return ExitCode::Kept;
            }
        }
        removeChosen();
        show();
        sayInterrupted();
        reportErrors(listing_, options_.list, console_.err);
        return outcome();
    }

private:
    // Resolves and lists each DIR, then asks which files are in use. An exit code when the run
    // ends there: a DIR refused, or a listing interrupted (its rows are shown, none removed).
    std::optional<ExitCode> listAndLookUp() {
        std::vector<std::string> roots;
        if (const ExitCode code = resolveRoots(platform_, options_.list, roots, console_.err); code != ExitCode::Ok) {
            return code;
        }
        listing_ = listAll(platform_, options_.list, std::move(roots));
        if (listing_.interrupted) {
            printRows(options_.list, listing_, listing_.rows(), console_.out);
            reportErrors(listing_, options_.list, console_.err);
            return ExitCode::Incomplete;
        }
        lookUpUse(platform_, options_.list, listing_, options_.quiet, false, console_.err);
        return std::nullopt;
    }

    // Selects the rows that --file names; false when one names none.
    bool selectFiles() {
        bool everyFileListed = true;
        for (const auto& wanted : options_.files) {
            everyFileListed = selectNamed(platform_, listing_, wanted, console_.err) && everyFileListed;
        }
        return everyFileListed;
    }

    bool chosen(const LockRow& row) const { return options_.all || row.selected; }

    void countPlan() {
        for (const LockList& rows : listing_.lists) {
            for (const LockRow& row : rows) {
                if (!chosen(row) || row.mark == Mark::Removed) continue;
                ++(willBeTried(row) ? toRemove_ : toKeep_);
            }
        }
    }

    std::string plan() const { return lockFiles(toRemove_) + " to remove, " + std::to_string(toKeep_) + " to keep"; }

    // What an exit says once the rows are final.
    ExitCode outcome() const {
        ExitCode code = ExitCode::Ok;
        for (const LockList& rows : listing_.lists) {
            if (std::any_of(rows.begin(), rows.end(), [&](const LockRow& r) { return chosen(r) && isKept(r); })) {
                code = ExitCode::Kept;
            }
        }
        if (!listing_.complete() || interrupted_) code = worst(code, ExitCode::Incomplete);
        return code;
    }

    // The rows chosen (with --file, those it names: the question is about them alone); with
    // --quiet, only those kept or failed, and nothing at all when there are none.
    void show() const {
        LockList rows = listing_.rows();
        // After an interrupt, the rows still to be tried were not tried: kept.
        std::erase_if(rows, [&](const LockRow& r) {
            return !chosen(r) || (options_.quiet && !(isKept(r) || (interrupted_ && isRemovable(r))));
        });
        if (options_.quiet && rows.empty()) return;
        printRows(options_.list, listing_, rows, console_.out);
    }

    ExitCode dryRun() const {
        show();
        if (!options_.quiet) console_.err << "vardentil-cli: dry run, nothing removed: " << plan() << '\n';
        reportErrors(listing_, options_.list, console_.err);
        return outcome();
    }

    // Said once, before anything is removed, so that failed rows "cannot check" do not come as
    // a surprise.
    void sayRemovalNotice() const {
        if (toRemove_ == 0 || options_.quiet) return;
        const std::string notice = platform_.removalNotice();
        if (!notice.empty()) console_.err << "vardentil-cli: " << messageText(escapeText(notice)) << '\n';
    }

    ExitCode refuseWithoutTerminal() const {
        console_.err << "vardentil-cli: not removing " << lockFiles(toRemove_)
                     << ": standard input is not a terminal; confirm with --yes\n";
        show();
        reportErrors(listing_, options_.list, console_.err);
        return ExitCode::Usage;
    }

    // The rows first, then one question with both counts.
    bool confirmed() const {
        show();
        console_.err << "Remove " << lockFiles(toRemove_) << " and keep " << toKeep_ << "? [y/N] " << std::flush;
        std::string answer;
        std::getline(console_.in, answer);
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES" || answer == "Yes";
    }

    void removeChosen() {
        RemovalProgress ownProgress;
        RemovalProgress& progress = options_.progress != nullptr ? *options_.progress : ownProgress;
        for (std::size_t i = 0; i < listing_.lists.size(); ++i) {
            // Once interrupted, the later roots' rows are all marked not tried.
            const bool done = options_.all ? removeAll(platform_, listing_.lists[i], listing_.roots[i], &progress)
                                           : removeSelected(platform_, listing_.lists[i], listing_.roots[i], &progress);
            interrupted_ = interrupted_ || !done;
        }
        rowsTried_ = progress.rowsTried.load();
    }

    void sayInterrupted() const {
        if (!interrupted_) return;
        console_.err << "vardentil-cli: removal interrupted: " << lockFiles(rowsTried_) << " tried, "
                     << (toRemove_ > rowsTried_ ? toRemove_ - rowsTried_ : 0) << " not tried\n";
    }

    Platform& platform_;
    const RemoveOptions& options_;
    Console& console_;
    Listing listing_;
    std::size_t toRemove_ = 0;
    std::size_t toKeep_ = 0;
    bool interrupted_ = false;  // the removal stopped between two files: the rest were not tried
    std::size_t rowsTried_ = 0;
};

}  // namespace

CLI::App* addRemoveCommand(CLI::App& app, RemoveOptions& options) {
    CLI::App* remove = app.add_subcommand(
        "remove", "List each DIR, show what will be removed and kept, then remove and show every row's outcome");
    addListingOptions(*remove, options.list);
    CLI::Option* all = remove->add_flag("--all", options.all, "Remove every lock file that may be removed");
    CLI::Option* file =
        remove
            ->add_option("--file", options.files,
                         "Remove this listed lock file, absolute or relative to the current directory (repeatable; "
                         "every one must be listed)")
            ->type_name("PATH")
            ->allow_extra_args(false);
    all->excludes(file);
    remove->add_flag("--yes,-y", options.yes, "Do not ask for confirmation");
    remove->add_flag("--dry-run,-n", options.dryRun,
                     "Show what would be removed and kept, remove nothing, and exit as the removal would");
    remove->add_flag("--quiet,-q", options.quiet,
                     "Print only the lock files kept or failed, and errors: nothing on a clean run");
    remove->footer(exitTableText("remove", kRemoveExits));
    return remove;
}

bool removeHasRows(const RemoveOptions& options, std::ostream& err) {
    if (options.all || !options.files.empty()) return true;
    err << "vardentil-cli: remove needs --all or --file PATH (see --help)\n";
    return false;
}

ExitCode runRemove(Platform& platform, const RemoveOptions& options, Console& console) {
    return RemoveRun(platform, options, console).run();
}

}  // namespace vardentil::cli
