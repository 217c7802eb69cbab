#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery/lock_list.h"
#include "discovery/scan_progress.h"
#include "platform/change_watch.h"
#include "platform/platform.h"
#include "removal/holders.h"

// Follows the lock files below a set of folders as the kernel reports their opens and closes,
// and says when one goes stale: its last holder closed it, the grace period passed, nobody
// holds it and it is still there. With `remove`, it removes such a file at once through the
// same removal as the removal commands.

namespace vardentil {

// Where the watcher takes its time from; tests give it one that they move by hand.
class WatchClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WatchClock() = default;
    // For grace periods and delays; never goes back.
    virtual TimePoint now() = 0;
    // For what is reported and for the age of a file: seconds since 1970, UTC.
    virtual std::int64_t wallSeconds() = 0;
};

class SystemWatchClock final : public WatchClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    std::int64_t wallSeconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

struct WatchSettings {
    // How long a lock file must stay closed before it may count as stale: the database engine
    // may open it again at once.
    std::chrono::milliseconds grace{std::chrono::seconds(30)};
    bool remove = false;  // remove a stale lock file at once, as `remove` would
    // Only lock files not modified within so many seconds count as stale; a newer one counts
    // once it is that old, if it is still stale then. A file without a time is not known to be
    // new.
    std::optional<std::int64_t> olderThan;
    unsigned jobs = 0;  // directory reads in flight for a listing; 0 chooses by drive type
    // How long after a lock file was opened its holders are looked up: opens close together
    // share one lookup, and a file server has named its client by then.
    std::chrono::milliseconds holderDelay{250};
    // The least time between two such lookups.
    std::chrono::milliseconds holderSpacing{std::chrono::seconds(2)};
};

enum class WatchEventKind {
    Listed,   // a root was listed: at start, on request, or because changes were lost
    Unread,   // a directory that a listing could not read (or open, for lack of permission)
    Stale,    // a lock file went stale; said once, until it is opened again or replaced
    Removed,  // a stale lock file was removed
    Kept,     // a stale lock file was not removed: a directory lock, unread, or its removal failed
    // Folders that could not be followed (the system's limit): their changes go unseen.
    NotFollowed,
};

enum class ListingCause {
    Start,
    Reload,       // asked for (SIGHUP)
    LostChanges,  // the kernel lost changes below the root
};

// What the watcher reports. Pointers are valid during the report only.
struct WatchEvent {
    WatchEventKind kind = WatchEventKind::Listed;
    std::int64_t time = 0;  // seconds since 1970, UTC
    std::size_t root = 0;   // which root, by its place in the list
    // Stale, Removed, Kept: the lock file as last looked at (Removed: its mark is Removed).
    const LockRow* row = nullptr;
    // Stale, Removed, Kept: who held the file when it was last seen held; null when it was never
    // seen held.
    const HeldBy* lastHeldBy = nullptr;
    // Stale, Removed, Kept: when the last close was seen; nullopt when none was (a lock file
    // that was already closed when it was listed).
    std::optional<std::int64_t> closedAt;
    // Stale: every process's open files could be searched, so nobody holds it; false: nobody
    // whom this process can see.
    bool certain = true;
    // Kept: why it stays; Removed: a note ("already removed by someone else"), else empty;
    // Unread, NotFollowed: the system's reason.
    std::string reason;
    std::string path;  // Unread, NotFollowed: the directory
    // Listed:
    ListingCause cause = ListingCause::Start;
    std::size_t lockFiles = 0;          // lock files followed below the root
    std::size_t unreadDirectories = 0;  // directories the listing could not read
};

// What is known of one root, for metrics and status.
struct WatchRootState {
    std::int64_t listedAt = 0;          // when it was last listed
    std::size_t unreadDirectories = 0;  // directories that its last listing, or a later one
                                        // below it, could not read or follow
    std::uint64_t staleSeen = 0;        // lock files that went stale since the start
    std::uint64_t removed = 0;          // stale lock files removed since the start
};

class LockWatcher {
public:
    using Report = std::function<void(const WatchEvent&)>;

    // `roots`: the folders to follow, absolute and without links, ending with the separator,
    // none below another; `watch` reports their changes (made on the same roots, in the same
    // order). Nothing happens before start().
    LockWatcher(Platform& platform, ChangeWatch& watch, WatchClock& clock, std::vector<std::string> roots,
                WatchSettings settings, Report report);
    ~LockWatcher();
    LockWatcher(const LockWatcher&) = delete;
    LockWatcher& operator=(const LockWatcher&) = delete;

    // Lists every root, follows its folders and looks up who holds each lock file; every lock
    // file found is checked once the grace period has passed (one already stale is then
    // reported). Raises Error when the watch cannot follow every folder (the system's limit:
    // the message says what to raise), Cancelled when `progress` asks to stop.
    void start(ScanProgress* progress = nullptr);

    // Lists every root again, as at start (but what cannot be followed is reported, not
    // raised).
    void relist(ListingCause cause, ScanProgress* progress = nullptr);

    // One round: waits for changes up to `maxWait`, less when something is due sooner, then
    // handles them and whatever is due. Returns early when the watch is woken.
    void step(std::chrono::milliseconds maxWait, ScanProgress* progress = nullptr);

    const std::vector<std::string>& roots() const { return roots_; }
    // The lock files followed below root `root`, in path order, as last looked at.
    LockList rows(std::size_t root) const;
    const WatchRootState& state(std::size_t root) const { return states_[root]; }
    // Lock files followed, and how many of them are stale now (reported and not held since).
    std::size_t lockFiles() const { return files_.size(); }
    std::size_t staleNow() const;
    // Grows whenever something the metrics or the status show may have changed.
    std::uint64_t version() const { return version_; }

private:
    using TimePoint = WatchClock::TimePoint;
    struct Followed;

    void list(std::size_t root, const std::string& folder, ListingCause cause, bool isRoot, ScanProgress* progress);
    void handlePending(ScanProgress* progress);
    void lookAgain(std::size_t root, const std::string& folder, const std::set<std::string>& closed);
    LockList lookAt(std::size_t root, const std::string& folder);
    void runDue();
    void lookUp(const std::vector<std::string>& paths);
    void check(const std::vector<std::string>& paths);
    void removeStale(const std::string& path, Followed& file);
    RowsLookup lookUpRows(LockList& rows, bool clients = true);

    Followed& adopt(std::size_t root, const LockRow& row);
    void forget(const std::string& path);
    void forgetAtOrBelow(std::size_t root, const std::string& folder, const std::set<std::string>& keep = {});
    void scheduleCheck(const std::string& path, Followed& file, TimePoint at);
    void scheduleLookup(const std::string& path, Followed& file);
    void reschedule(const std::string& path, Followed& file);

    // Moves the changes that are waiting now into the pending ones; with `own`, drops the opens
    // and closes of those files (this process's own, made just before).
    void absorb(const std::set<std::string>& own = {});
    WatchEvent event(WatchEventKind kind, std::size_t root) const;
    void reportFile(WatchEventKind kind, const Followed& file, std::string reason = {});

    Platform& platform_;
    ChangeWatch& watch_;
    WatchClock& clock_;
    std::vector<std::string> roots_;
    WatchSettings settings_;
    Report report_;
    std::vector<std::unique_ptr<DirectoryTree>> trees_;
    std::vector<WatchRootState> states_;
    std::map<std::string, Followed> files_;               // by path
    std::set<std::pair<TimePoint, std::string>> agenda_;  // one entry per file with something due
    std::vector<Change> pending_;
    std::optional<TimePoint> lastLookup_;  // when holders were last looked up after an open
    std::uint64_t version_ = 0;
};

}  // namespace vardentil
