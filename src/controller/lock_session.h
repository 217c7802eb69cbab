#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "controller/samba_shares.h"
#include "discovery/lock_list.h"
#include "discovery/scan.h"
#include "discovery/sorting.h"
#include "platform/platform.h"
#include "removal/removal.h"

namespace vardentil {

// Columns of the lock list as a window shows them.
enum ListColumn : int { kColumnState = 0, kColumnFile, kColumnNetFilePath, kColumnModified, kColumnCount };

enum class LocationKind {
    Drive,         // an offered drive (see IsOfferedDrive)
    Share,         // a folder the local Samba server shares
    Folder,        // a folder the user chose, or named on the command line
    ChooseFolder,  // the last entry, "Other folder...": the window opens a folder chooser
};

// One entry of the drive list.
struct Location {
    LocationKind kind = LocationKind::Drive;
    std::string root;                   // where a listing starts, ending with the separator; empty for ChooseFolder
    std::string text;                   // what the entry shows (escaped, UTF-8)
    std::string toolTip;                // the whole entry, with the filesystem type where known
    DriveType type = DriveType::Fixed;  // the kind of drive, for an icon

    friend bool operator==(const Location&, const Location&) = default;
};

enum class Activity { Idle, Listing, Removing };

// What a window does after it forwarded a user's choice.
enum class Next {
    Nothing,
    List,          // start a listing (startListing) as if List had been pressed
    ChooseFolder,  // open a folder chooser; pass the folder to selectRoot, or call nothing on cancel
};

// What changed when finished work was collected; the window redraws accordingly.
struct Update {
    bool rowsReplaced = false;      // a listing ended: show rows() anew
    bool marksChanged = false;      // a removal ended: repaint the marks and tooltips
    bool locationsChanged = false;  // refill the drive list from locations()
    bool activityEnded = false;     // restore the cursor, close the progress window, accept input
    std::string errorBox;           // not empty: show an error box captioned kApplicationTitle
    bool quit = false;              // a quit was asked for while busy; the work is stopped: close now
    bool holdersChanged = false;    // holders were looked up: repaint the tooltips
};

// Counts for a progress window; see LockSession::progress.
struct ProgressCounts {
    Activity activity = Activity::Idle;
    std::uint64_t directoriesRead = 0;
    std::uint64_t lockFilesFound = 0;
    std::size_t rowsTried = 0;
    std::size_t rowsToTry = 0;
};

struct SessionOptions {
    // Reads the local Samba server's shares (runs testparm); called once, on a thread of its
    // own, at the first activation. Empty: no shares are offered.
    std::function<std::vector<SambaShare>()> readShares;
    // Makes a listing; empty: ListLockFiles. Tests put in one that reports what they need.
    std::function<bool(Platform&, LockList&, const std::string& root, const ScanOptions&)> list;
};

// The main window's behaviour, for any window toolkit: which drives and folders are offered,
// activation, List Automatically, listings and removals on a worker thread with progress and
// cancel, what is enabled, the sort order, and every text a window shows. A window draws what
// this says and forwards the user's clicks; it holds no rule of its own.
//
// After each listing and each removal, who holds the listed files (Platform::findHolders) is
// looked up on a thread of its own, without making the session busy; collect() records it
// on the rows and says holdersChanged, and rowToolTip shows it. A lookup whose rows were
// replaced meanwhile (a new listing or removal) is dropped.
//
// Threading: every member is called on one thread, the window's UI thread. Listings, removals,
// holder lookups and the share lookup run on worker threads; when one ends, the notifier is called on that
// worker thread (or, if the worker could not be started, on the caller's thread during the
// call that tried). The notifier must only post an event to the UI thread (a queued Qt call,
// a posted Win32 message); that event calls collect(), which applies the result.
class LockSession {
public:
    explicit LockSession(Platform& platform, SessionOptions options = {});
    // Cancels work in flight and waits for its worker.
    ~LockSession();
    LockSession(const LockSession&) = delete;
    LockSession& operator=(const LockSession&) = delete;

    // Once it returns, the notifier it replaced is not called any more (a call in flight has
    // ended). The notifier must not call setNotifier itself.
    void setNotifier(std::function<void()> notify);
    // Applies the results of work that has ended (none: an empty Update).
    Update collect();

    // ---- The drive list.
    const std::vector<Location>& locations() const { return locations_; }
    int currentLocation() const { return current_; }  // -1 when the list offers nothing to list
    std::string currentRoot() const;
    // FormActivate: re-reads the drives, keeps the offered ones and the current entry if it is
    // still there, and sets the searched names. Deferred while busy (done when the work ends,
    // reported by collect()). True when locations() changed.
    bool activate();
    // The user picked entry `index` of the drive list.
    Next chooseLocation(int index);
    // Makes `root` the current entry: a drive or folder already offered, else a folder added
    // to the list. False (with `error` for an error box) when `root` is no directory.
    bool selectRoot(const std::string& root, std::string& error);
    // Whether selectRoot changed the current entry such that List Automatically lists now.
    Next afterSelect() const { return listAutomatically_ && canList() ? Next::List : Next::Nothing; }
    bool listAutomatically() const { return listAutomatically_; }
    // The check box was clicked; ticking it lists at once.
    Next setListAutomatically(bool on);

    // ---- Commands and what is enabled. Menu items ask the same as their buttons.
    Activity activity() const { return activity_; }
    bool busy() const { return activity_ != Activity::Idle; }  // input to the window is refused
    bool canList() const;
    bool canRemove() const;  // Remove and Remove All
    // Starts a listing of the current entry on a worker thread. False when it cannot start.
    bool startListing();
    // Remove (the rows at these positions) and Remove All, on a worker thread.
    bool startRemove(const std::vector<std::size_t>& selectedRows);
    bool startRemoveAll();
    // Asks the work in flight to stop; collect() reports it.
    void cancel();
    // A holder lookup runs, or waits for the one before it, and collect() has not yet taken
    // its result.
    bool lookingUpHolders() const { return holderThread_.joinable() || holdersWanted_; }
    // Exit, the close box, Esc: true when the window may close now; otherwise the work in
    // flight is cancelled and collect() says quit once it stopped.
    bool requestQuit();

    // ---- The rows.
    const LockList& rows() const { return rows_; }
    // The text a cell shows: texts escaped (a name that is no UTF-8 shows its bytes as \xNN);
    // empty for the state column and for texts a row lacks.
    std::string cellText(std::size_t row, int column) const;
    // Why a row looks as it does, beyond its mark: the reason a removal failed or a file could
    // not be read, "empty user-lock file" for a user-lock file with no network path, who holds
    // the file open ("In use by ..."; in the reason of a row that failed as in use). Empty
    // when there is nothing to say.
    std::string rowToolTip(std::size_t row) const;
    // What a mark means, for the state column's tooltip and for screen readers.
    static std::string markText(int mark);
    // The state column's tooltip: what the row's mark means, then rowToolTip; empty for the
    // placeholder row.
    std::string stateToolTip(std::size_t row) const;
    // Ctrl+C: the shown paths of these rows, one per line.
    std::string copyText(const std::vector<std::size_t>& rows) const;
    // The directory that holds a row's file, as stored bytes; empty for the placeholder.
    std::string containingFolder(std::size_t row) const;

    // ---- Sorting.
    int SortColumn() const { return sort_.column; }
    bool SortAscending() const { return sort_.ascending; }
    // A header click: sorts the rows stably and returns the permutation (element i: the old
    // position of the row now at i), for the view to move its items and selection. Empty
    // and nothing changed while busy.
    std::vector<std::size_t> ListView1ColumnClick(int column);
    int ListView1Compare(const LockRow& row1, const LockRow& row2) const { return compareRows(sort_, row1, row2); }
    static std::string columnHeaderToolTip(int column);

    // ---- Texts.
    // The status line: whose rows these are, and whether they are complete.
    std::string statusText() const;
    // The line that says this process cannot check every lock file for use (empty when it can).
    const std::string& noticeText() const { return notice_; }
    // The progress window's counts and text, of the work in flight or, once it ended, its
    // final counts; digits grouped by threes with `groupSeparator` (the locale's; empty for
    // none).
    ProgressCounts progress() const;
    std::string progressText(std::string_view groupSeparator) const;
    // How long work runs before the progress window appears.
    static constexpr int kProgressDelayMs = 500;

    // The names the listings search; empty until the first activation.
    LockFileNameTable lockFileNames() const { return names_; }

private:
    struct ListingResult {
        LockList rows;
        bool found = false;
        bool cancelled = false;
        std::optional<std::string> error;
        ScanReport report;
    };
    struct RemovalResult {
        LockList rows;
        bool complete = true;
        std::optional<std::string> error;
    };

    struct HolderWork {
        std::vector<FileId> files;
        HolderSearch result;
        std::uint64_t generation = 0;  // of the rows the files were taken from
    };

    void rebuildLocations(const std::vector<Drive>& drives);
    void startHolderLookup();
    bool collectHolders();
    void startWorker(std::function<void()> work);
    void joinWorker();
    void notify();
    bool applyShares();

    Platform& platform_;
    SessionOptions options_;
    std::function<void()> notify_;
    std::mutex notifyMutex_;

    std::vector<Location> locations_;
    std::vector<Drive> drives_;
    std::vector<std::string> folders_;
    int current_ = -1;
    bool listAutomatically_ = false;
    LockFileNameTable names_;
    bool activationPending_ = false;

    Activity activity_ = Activity::Idle;
    Activity lastWork_ = Activity::Idle;  // the work progress() reports
    std::thread worker_;
    std::atomic<bool> workDone_{false};
    bool quitPending_ = false;
    std::unique_ptr<ScanProgress> scanProgress_;
    std::unique_ptr<RemovalProgress> removalProgress_;
    std::size_t rowsToTry_ = 0;
    ListingResult listing_;
    RemovalResult removal_;

    std::thread holderThread_;
    std::atomic<bool> holdersDone_{false};
    HolderWork holderWork_;             // written by the holder thread until holdersDone_
    bool holdersWanted_ = false;        // the rows changed while a lookup ran: look up again after it
    std::uint64_t rowsGeneration_ = 0;  // counts the times rows_ were replaced

    std::thread shareReader_;
    std::atomic<bool> sharesDone_{false};
    bool sharesStarted_ = false;
    std::vector<SambaShare> sharesRead_;  // written by the share reader until sharesDone_
    std::vector<SambaShare> shares_;

    LockList rows_;
    std::string listedRoot_;  // where the shown rows come from; empty before the first listing
    bool listed_ = false;
    bool removeEnabled_ = false;
    bool listingCancelled_ = false;
    bool listingFailed_ = false;
    std::size_t unreadDirectories_ = 0;
    bool removalCancelled_ = false;
    SortState sort_;
    std::string notice_;
};

}  // namespace vardentil
