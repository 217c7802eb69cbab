#include "watch/lock_watcher.h"

#include <algorithm>

#include "discovery/scan.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "removal/holders.h"
#include "removal/removal.h"

namespace vardentil {

namespace {

// How many directories a listing searches between two looks at the changes waiting, so that
// the kernel's queue does not run over with the listing's own reads.
constexpr std::size_t kDirectoriesBetweenAbsorbs = 256;

// How often, and how long after, a lookup of holders that could not name everything is tried
// again.
constexpr int kLookUpsAgain = 3;
constexpr std::chrono::seconds kLookUpAgainAfter{1};

constexpr char kDirLockKept[] = "a directory lock is never removed";
constexpr char kUnreadKept[] = "its content could not be read, so it may be a directory lock; never removed";

bool isAtOrBelow(const std::string& path, const std::string& folder) {
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0;
}

// The folder of a file path: everything up to and with its last separator.
std::string folderOf(const std::string& path, char separator) {
    const std::size_t at = path.rfind(separator);
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

// The same processes hold the file, whatever else is known of them.
bool sameProcesses(const HeldBy& a, const HeldBy& b) {
    return std::equal(a.holders.begin(), a.holders.end(), b.holders.begin(), b.holders.end(),
                      [](const Holder& x, const Holder& y) { return x.pid == y.pid; });
}

std::string plural(std::size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// A lock file the watcher follows.
struct LockWatcher::Followed {
    std::size_t root = 0;
    LockRow row;                           // as last looked at
    std::optional<HeldBy> lastHeldBy;      // when it was last seen held
    std::optional<std::int64_t> closedAt;  // the last close seen
    std::optional<TimePoint> checkAt;      // when to see whether it is stale
    std::optional<TimePoint> lookupAt;     // when to look up its holders
    std::optional<TimePoint> agendaAt;     // its one entry in the agenda
    int lookupsAgain = 0;                  // lookups left to try when one could not name every holder
    bool certain = false;                  // the last check found it free, and the platform saw everything
    bool reported = false;                 // said stale, and not opened or replaced since
};

LockWatcher::LockWatcher(Platform& platform, ChangeWatch& watch, WatchClock& clock, std::vector<std::string> roots,
                         WatchSettings settings, Report report)
    : platform_(platform),
      watch_(watch),
      clock_(clock),
      roots_(std::move(roots)),
      settings_(settings),
      report_(std::move(report)),
      trees_(roots_.size()),
      states_(roots_.size()) {}

LockWatcher::~LockWatcher() = default;

void LockWatcher::start(ScanProgress* progress) {
    for (std::size_t root = 0; root < roots_.size(); ++root)
        list(root, roots_[root], ListingCause::Start, true, progress);
}

void LockWatcher::relist(ListingCause cause, ScanProgress* progress) {
    for (std::size_t root = 0; root < roots_.size(); ++root) list(root, roots_[root], cause, true, progress);
}

void LockWatcher::step(std::chrono::milliseconds maxWait, ScanProgress* progress) {
    std::chrono::milliseconds timeout = maxWait;
    if (!pending_.empty()) {
        timeout = std::chrono::milliseconds(0);
    } else if (!agenda_.empty()) {
        const auto until = std::chrono::ceil<std::chrono::milliseconds>(agenda_.begin()->first - clock_.now());
        timeout = std::clamp(until, std::chrono::milliseconds(0), maxWait);
    }
    std::vector<Change> changes = watch_.wait(timeout);
    pending_.insert(pending_.end(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
    handlePending(progress);
    runDue();
}

LockList LockWatcher::rows(std::size_t root) const {
    LockList rows;
    for (const auto& [path, file] : files_) {
        if (file.root == root) rows.push_back(file.row);
    }
    return rows;
}

std::size_t LockWatcher::staleNow() const {
    return static_cast<std::size_t>(std::count_if(files_.begin(), files_.end(), [](const auto& entry) {
        return entry.second.reported && entry.second.row.mark != Mark::InUse;
    }));
}

// Lists `folder` (the root, or a folder below it that appeared) and follows its folders. What
// lay below it and is gone is forgotten; every lock file found is checked once the grace period
// has passed, so that a close that happened during the listing is not missed.
void LockWatcher::list(std::size_t root, const std::string& folder, ListingCause cause, bool isRoot,
                       ScanProgress* progress) {
    if (isRoot) trees_[root] = platform_.openTree(roots_[root]);
    LockList rows;
    ScanReport report;
    std::vector<Change> during;
    std::string followError;
    std::size_t searched = 0;
    ScanOptions options{progress, settings_.jobs, kLockFileNames, &report};
    options.searched = [&](const std::string& dir) {
        ++searched;
        if (followError.empty()) followError = watch_.follow(root, dir);
        if (searched % kDirectoriesBetweenAbsorbs == 0) {
            std::vector<Change> waiting = watch_.wait(std::chrono::milliseconds(0));
            during.insert(during.end(), std::make_move_iterator(waiting.begin()),
                          std::make_move_iterator(waiting.end()));
        }
    };
    try {
        listLockFiles(platform_, rows, folder, options);
    } catch (const Error& e) {
        if (cause == ListingCause::Start && isRoot) throw;
        // What was followed below the folder stays followed as it was; the next listing may do
        // better.
        WatchEvent unread = event(WatchEventKind::Unread, root);
        unread.path = folder;
        unread.reason = e.what();
        report_(unread);
        for (Change& c : during) pending_.push_back(std::move(c));
        return;
    }
    std::vector<Change> waiting = watch_.wait(std::chrono::milliseconds(0));
    during.insert(during.end(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
    if (!followError.empty()) {
        const std::string message = "cannot follow the " + plural(searched, "folder", "folders") + " below " + folder +
                                    " with " + watch_.mechanism() + ": " + followError;
        if (cause == ListingCause::Start && isRoot) throw Error(message);
        WatchEvent e = event(WatchEventKind::NotFollowed, root);
        e.path = folder;
        e.reason = message;
        report_(e);
    }
    // Leftovers of interrupted removals carry no lock-file name that the kernel reports: the
    // removal commands deal with them.
    std::erase_if(rows, [](const LockRow& row) { return row.leftoverOf.has_value(); });

    std::set<std::string> found;
    for (const LockRow& row : rows) found.insert(row.file);
    forgetAtOrBelow(root, folder, found);
    const bool partly = !lookUpRows(rows).note.empty();
    const TimePoint checkAt = clock_.now() + settings_.grace;
    for (const LockRow& row : rows) {
        Followed& file = adopt(root, row);
        scheduleCheck(row.file, file, checkAt);
        if (partly && row.heldBy && !row.heldBy->holders.empty()) {
            file.lookupsAgain = kLookUpsAgain - 1;  // to name the clients the lookup could not
            file.lookupAt = clock_.now() + kLookUpAgainAfter;
            reschedule(row.file, file);
        }
    }
    // The listing's own opens and closes are no client's; every file found is checked anyway.
    // Changes lost while it listed the root are what it just listed: inotify reports each folder
    // a listing opens to the folder above it, so that on a large share the listing alone runs
    // the kernel's queue over, and listing again would do the same.
    for (Change& c : during) {
        const bool openOrClose = c.kind == ChangeKind::Opened || c.kind == ChangeKind::Closed;
        const bool covered = (openOrClose && isAtOrBelow(c.folder, folder)) ||
                             (isRoot && c.kind == ChangeKind::Overflow);
        if (!(covered && c.root == root)) pending_.push_back(std::move(c));
    }

    std::size_t unread = followError.empty() ? 0 : 1;
    for (const UnreadDirectory& dir : report.unreadDirectories) {
        WatchEvent e = event(WatchEventKind::Unread, root);
        e.path = dir.path;
        e.reason = dir.message;
        report_(e);
        ++unread;
    }
    for (const std::string& dir : report.deniedDirectories) {
        WatchEvent e = event(WatchEventKind::Unread, root);
        e.path = dir;
        e.reason = kReasonPermissionDenied;
        report_(e);
        ++unread;
    }
    WatchRootState& state = states_[root];
    if (isRoot) {
        state.listedAt = clock_.wallSeconds();
        state.unreadDirectories = unread;
        WatchEvent e = event(WatchEventKind::Listed, root);
        e.cause = cause;
        e.lockFiles = static_cast<std::size_t>(
            std::count_if(files_.begin(), files_.end(), [&](const auto& f) { return f.second.root == root; }));
        e.unreadDirectories = unread;
        report_(e);
    } else {
        state.unreadDirectories += unread;
    }
    ++version_;
}

// One batch: what comes meanwhile waits for the next step, so that what is due runs between
// batches however busy the share is.
void LockWatcher::handlePending(ScanProgress* progress) {
    std::vector<Change> changes = std::move(pending_);
    pending_.clear();
    std::set<std::size_t> relisted;
    std::vector<std::pair<std::size_t, std::string>> appeared;
    // Folders to look at again, with the names whose close was seen.
    std::map<std::pair<std::size_t, std::string>, std::set<std::string>> lookAgainAt;
    const TimePoint now = clock_.now();
    for (Change& c : changes) {
        if (c.root >= roots_.size()) continue;
        const std::string path = c.folder + c.name;
        const auto file = files_.find(path);
        switch (c.kind) {
        case ChangeKind::Overflow: relisted.insert(c.root); break;
        case ChangeKind::FolderGone: forgetAtOrBelow(c.root, c.folder); break;
        case ChangeKind::FolderAppeared: appeared.emplace_back(c.root, c.folder); break;
        case ChangeKind::Entry: lookAgainAt[{c.root, c.folder}]; break;
        case ChangeKind::Opened:
            if (file == files_.end()) {
                lookAgainAt[{c.root, c.folder}];
                break;
            }
            file->second.reported = false;  // somebody uses it again
            file->second.lookupsAgain = kLookUpsAgain;
            scheduleLookup(path, file->second);
            break;
        case ChangeKind::Closed:
            if (file == files_.end()) {
                lookAgainAt[{c.root, c.folder}].insert(path);
                break;
            }
            file->second.closedAt = clock_.wallSeconds();
            scheduleCheck(path, file->second, now + settings_.grace);
            break;
        }
    }
    for (const std::size_t root : relisted) list(root, roots_[root], ListingCause::LostChanges, true, progress);
    for (const auto& [root, folder] : appeared) {
        if (relisted.count(root) != 0 || !isAtOrBelow(folder, roots_[root])) continue;
        // Only a folder that a listing would enter, reached without a link.
        const std::optional<StartFolder> start = platform_.resolveStartFolder(folder);
        if (!start || withTrailingSeparator(start->path, platform_.separator()) != folder || start->throughLink) {
            continue;
        }
        list(root, folder, ListingCause::Start, false, progress);
    }
    for (const auto& [where, closed] : lookAgainAt) {
        if (relisted.count(where.first) == 0) lookAgain(where.first, where.second, closed);
    }
}

// A folder whose lock files were created, deleted, renamed, or opened or closed without being
// followed yet: followed as they are now.
void LockWatcher::lookAgain(std::size_t root, const std::string& folder, const std::set<std::string>& closed) {
    const LockList rows = lookAt(root, folder);
    std::set<std::string> found;
    for (const LockRow& row : rows) found.insert(row.file);
    // Only the files directly in the folder are looked at again.
    for (auto it = files_.lower_bound(folder); it != files_.end() && isAtOrBelow(it->first, folder);) {
        const std::string& path = it->first;
        ++it;
        if (found.count(path) == 0 && folderOf(path, platform_.separator()) == folder) forget(path);
    }
    const TimePoint checkAt = clock_.now() + settings_.grace;
    LockList fresh;
    for (const LockRow& row : rows) {
        const bool known = files_.count(row.file) != 0;
        Followed& file = adopt(root, row);
        if (closed.count(row.file) != 0) file.closedAt = clock_.wallSeconds();
        scheduleCheck(row.file, file, checkAt);
        if (!known) scheduleLookup(row.file, file);
    }
    ++version_;
}

// The lock files of one folder as they are now. Reading a user-lock file opens it: those opens
// and closes are this process's own and are dropped.
LockList LockWatcher::lookAt(std::size_t root, const std::string& folder) {
    if (!trees_[root]) trees_[root] = platform_.openTree(roots_[root]);
    absorb();
    LockList rows;
    try {
        rows = listDirectoryLockFiles(platform_, *trees_[root], folder);
    } catch (const Error& e) {
        WatchEvent unread = event(WatchEventKind::Unread, root);
        unread.path = folder;
        unread.reason = e.what();
        report_(unread);
    }
    std::set<std::string> own;
    for (const LockRow& row : rows) {
        if (row.isUserLock()) own.insert(row.file);
    }
    absorb(own);
    std::erase_if(rows, [](const LockRow& row) { return row.leftoverOf.has_value(); });
    return rows;
}

void LockWatcher::runDue() {
    const TimePoint now = clock_.now();
    std::vector<std::string> checks;
    std::vector<std::string> lookups;
    while (!agenda_.empty() && agenda_.begin()->first <= now) {
        const std::string path = agenda_.begin()->second;
        agenda_.erase(agenda_.begin());
        const auto it = files_.find(path);
        if (it == files_.end()) continue;
        Followed& file = it->second;
        file.agendaAt.reset();
        const bool checkDue = file.checkAt && *file.checkAt <= now;
        if (checkDue) {
            checks.push_back(path);
            file.checkAt.reset();
        }
        if (file.lookupAt && *file.lookupAt <= now) {
            if (!checkDue) lookups.push_back(path);  // a check looks the holders up anyway
            file.lookupAt.reset();
        }
        reschedule(path, file);
    }
    if (!lookups.empty()) {
        // Lookups are spaced out: on a busy server files are opened all the time, and each
        // lookup searches /proc and may run smbstatus.
        if (lastLookup_ && now < *lastLookup_ + settings_.holderSpacing) {
            for (const std::string& path : lookups) {
                Followed& file = files_.at(path);
                file.lookupAt = *lastLookup_ + settings_.holderSpacing;
                reschedule(path, file);
            }
        } else {
            lastLookup_ = now;
            lookUp(lookups);
        }
    }
    if (!checks.empty()) check(checks);
}

// Who holds files that were opened: the one held last is named when the file goes stale.
void LockWatcher::lookUp(const std::vector<std::string>& paths) {
    LockList rows;
    for (const std::string& path : paths) rows.push_back(files_.at(path).row);
    // A lookup that could not name everything (a file server too busy to say which client) is
    // tried again a few times.
    const bool partly = !lookUpRows(rows).note.empty();
    for (LockRow& row : rows) {
        const auto it = files_.find(row.file);
        if (it == files_.end()) continue;
        Followed& file = it->second;
        if (row.heldBy && !row.heldBy->holders.empty()) {
            file.lastHeldBy = row.heldBy;
            file.reported = false;
            if (partly && file.lookupsAgain > 0) {
                --file.lookupsAgain;
                file.lookupAt = clock_.now() + kLookUpAgainAfter;
                reschedule(row.file, file);
            }
        }
        file.row = std::move(row);
    }
    ++version_;
}

// Whether files whose grace period has passed are stale: still there, held by nobody, and old
// enough. A stale file is reported once and, when asked, removed.
void LockWatcher::check(const std::vector<std::string>& paths) {
    std::map<std::pair<std::size_t, std::string>, std::vector<std::string>> byFolder;
    for (const std::string& path : paths) {
        byFolder[{files_.at(path).root, folderOf(path, platform_.separator())}].push_back(path);
    }
    LockList due;
    for (const auto& [where, names] : byFolder) {
        const LockList rows = lookAt(where.first, where.second);
        for (const std::string& path : names) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const LockRow& r) { return r.file == path; });
            if (row == rows.end()) {
                forget(path);  // gone: nothing to report
                continue;
            }
            adopt(where.first, *row);
            due.push_back(*row);
        }
    }
    // Processes only: a stale file is reported without waiting for a file server to name its
    // clients (its holders were named when it was opened).
    const RowsLookup lookup = lookUpRows(due, false);
    const bool sawEverything = lookup.complete && lookup.note.empty();
    const std::int64_t wall = clock_.wallSeconds();
    for (LockRow& row : due) {
        const auto it = files_.find(row.file);
        if (it == files_.end()) continue;
        const std::string path = it->first;
        Followed& file = it->second;
        // Open by the file's own answer (a holder this user cannot see included), or by a holder.
        const bool held = (row.use && row.use->use == FileUse::InUse) || (row.heldBy && !row.heldBy->holders.empty());
        file.row = std::move(row);
        file.certain = sawEverything && file.row.use && file.row.use->use == FileUse::Free;
        if (held) {
            if (file.row.heldBy && (!file.lastHeldBy || !sameProcesses(*file.lastHeldBy, *file.row.heldBy))) {
                file.lastHeldBy = file.row.heldBy;
                scheduleLookup(path, file);  // to name their clients
            }
            file.reported = false;
            continue;
        }
        if (settings_.olderThan && file.row.modifiedSeconds) {
            const std::int64_t age = wall - *file.row.modifiedSeconds;
            if (age < *settings_.olderThan) {
                scheduleCheck(path, file, clock_.now() + std::chrono::seconds(*settings_.olderThan - age));
                continue;
            }
        }
        if (file.reported) continue;
        file.reported = true;
        ++states_[file.root].staleSeen;
        reportFile(WatchEventKind::Stale, file);
        if (settings_.remove) removeStale(path, file);
    }
    ++version_;
}

// Removes a stale lock file through the removal commands' removal, which checks again that it
// is the same file and that nobody holds it, and never removes a directory lock.
void LockWatcher::removeStale(const std::string& path, Followed& file) {
    if (file.row.isDirLock()) {
        reportFile(WatchEventKind::Kept, file, kDirLockKept);
        return;
    }
    if (file.row.mark == Mark::Unread) {
        reportFile(WatchEventKind::Kept, file, file.row.reason.empty() ? kUnreadKept : file.row.reason);
        return;
    }
    LockList one{file.row};
    absorb();
    removeAll(platform_, one, roots_[file.root]);
    absorb({path});
    if (one.front().mark == Mark::Removed) {
        file.row = one.front();
        ++states_[file.root].removed;
        reportFile(WatchEventKind::Removed, file, file.row.reason);  // "already removed by someone else"
        forget(path);
        return;
    }
    file.row = one.front();
    reportFile(WatchEventKind::Kept, file, shownReason(file.row));
    if (file.row.reason == kReasonInUse) {
        // Opened again meanwhile: its holder's close, which may have come while this removal
        // had the file open, is waited for by a check of its own.
        file.reported = false;
        scheduleCheck(path, file, clock_.now() + settings_.grace);
    }
}

// The one place that asks whether anyone holds lock files: each row gets its holders (with
// `clients`, a file server's clients too) and turns InUse or Found by removal/holders' rule.
// Asked of the processes' open files (Platform::searchHolders), not of the files themselves: a
// check that opens a lock file (Linux's lease) is an open that inotify reports as anybody's,
// and each check would start the next.
RowsLookup LockWatcher::lookUpRows(LockList& rows, bool clients) {
    if (rows.empty()) return RowsLookup{true, true, {}};
    const std::vector<HolderQuery> files = holderLookupFiles(rows);
    if (files.empty()) return RowsLookup{true, true, {}};
    UseLookup lookup;
    lookup.holders = platform_.searchHolders(files, HolderSearchOptions{clients});
    lookup.namesAsked = true;
    lookup.use = useFromHolders(lookup.holders, files.size());
    applyUse(rows, files, lookup);
    return RowsLookup{lookup.holders.searched, lookup.holders.searched && lookup.holders.complete, lookup.holders.note};
}

LockWatcher::Followed& LockWatcher::adopt(std::size_t root, const LockRow& row) {
    auto [it, added] = files_.try_emplace(row.file);
    Followed& file = it->second;
    if (!added && file.row.id != row.id) {
        // Another file under the same name: nothing said of the old one holds for it.
        file.reported = false;
        file.lastHeldBy.reset();
        file.closedAt.reset();
    }
    if (added || file.row.mark != row.mark || file.row.id != row.id) ++version_;
    file.root = root;
    file.row = row;
    if (file.row.heldBy && !file.row.heldBy->holders.empty()) file.lastHeldBy = file.row.heldBy;
    return file;
}

void LockWatcher::forget(const std::string& path) {
    const auto it = files_.find(path);
    if (it == files_.end()) return;
    if (it->second.agendaAt) agenda_.erase({*it->second.agendaAt, path});
    files_.erase(it);
    ++version_;
}

void LockWatcher::forgetAtOrBelow(std::size_t root, const std::string& folder, const std::set<std::string>& keep) {
    for (auto it = files_.lower_bound(folder); it != files_.end() && isAtOrBelow(it->first, folder);) {
        const std::string path = it->first;
        ++it;
        if (files_.at(path).root == root && keep.count(path) == 0) forget(path);
    }
}

void LockWatcher::scheduleCheck(const std::string& path, Followed& file, TimePoint at) {
    file.checkAt = at;  // the grace period runs from the last close
    reschedule(path, file);
}

void LockWatcher::scheduleLookup(const std::string& path, Followed& file) {
    if (!file.lookupAt) file.lookupAt = clock_.now() + settings_.holderDelay;
    reschedule(path, file);
}

// Keeps the file's one agenda entry at or before the earliest thing due for it; an entry that
// comes too early is put back at the right time when it comes.
void LockWatcher::reschedule(const std::string& path, Followed& file) {
    std::optional<TimePoint> wanted = file.checkAt;
    if (file.lookupAt && (!wanted || *file.lookupAt < *wanted)) wanted = file.lookupAt;
    if (!wanted || (file.agendaAt && *file.agendaAt <= *wanted)) return;
    if (file.agendaAt) agenda_.erase({*file.agendaAt, path});
    file.agendaAt = wanted;
    agenda_.emplace(*wanted, path);
}

void LockWatcher::absorb(const std::set<std::string>& own) {
    for (Change& c : watch_.wait(std::chrono::milliseconds(0))) {
        const bool openOrClose = c.kind == ChangeKind::Opened || c.kind == ChangeKind::Closed;
        if (openOrClose && own.count(c.folder + c.name) != 0) continue;
        pending_.push_back(std::move(c));
    }
}

WatchEvent LockWatcher::event(WatchEventKind kind, std::size_t root) const {
    WatchEvent e;
    e.kind = kind;
    e.time = clock_.wallSeconds();
    e.root = root;
    return e;
}

void LockWatcher::reportFile(WatchEventKind kind, const Followed& file, std::string reason) {
    WatchEvent e = event(kind, file.root);
    e.row = &file.row;
    e.lastHeldBy = file.lastHeldBy ? &*file.lastHeldBy : nullptr;
    e.closedAt = file.closedAt;
    e.certain = file.certain;
    e.reason = std::move(reason);
    report_(e);
}

}  // namespace vardentil
