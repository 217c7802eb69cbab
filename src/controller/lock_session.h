#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controller/background_job.h"
#include "controller/locations.h"
#include "controller/session_status.h"
#include "controller/session_texts.h"
#include "controller/sorting.h"
#include "discovery/lock_list.h"
#include "discovery/scan.h"
#include "platform/platform.h"
#include "removal/holders.h"
#include "removal/removal.h"

namespace vardentil {

// What a window does after it forwarded a user's choice.
enum class Next {
    Nothing,
    List,          // start a listing (startListing) as if List had been pressed
    ChooseFolder,  // open a folder chooser; pass the folder to openFolder, or call nothing on cancel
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

struct SessionOptions {
    // Makes a listing; empty: listLockFiles. Tests put in one that reports what they need.
    std::function<bool(Platform&, LockList&, const std::string& root, const ScanOptions&)> list;
};

// The main window's behaviour, for any window toolkit: the drive list (Locations), activation,
// List Automatically, listings and removals on a worker thread with progress and cancel, what
// is enabled and the sort order. What a window shows of it is worded by session_texts.h. A
// window draws what these say and forwards the user's clicks; it holds no rule of its own.
//
// After each listing and each removal, whether the listed files are open, and who holds those
// that are (lookUpUse: Platform::checkUse, then Platform::searchHolders for the files in use), is
// looked up on a thread of its own, without making the session busy; collect() records it
// on the rows and says holdersChanged. A lookup whose rows were replaced meanwhile (a new
// listing or removal) is dropped. The first activation asks the platform for its shared
// folders on a thread of its own too, and collect() offers them.
//
// Threading: every member is called on one thread, the window's UI thread. Listings, removals,
// holder lookups and the share lookup run as BackgroundJobs; when one ends, the notifier is
// called on its thread (or, if it could not be started, on the caller's thread during the call
// that tried). The notifier must only post an event to the UI thread (a queued Qt call, a
// posted Win32 message); that event calls collect(), which applies the result.
class LockSession {
public:
    explicit LockSession(Platform& platform, SessionOptions options = {});
    // Cancels work in flight and waits for it.
    ~LockSession();
    LockSession(const LockSession&) = delete;
    LockSession& operator=(const LockSession&) = delete;

    // Once it returns, the notifier it replaced is not called any more (a call in flight has
    // ended). The notifier must not call setNotifier itself.
    void setNotifier(std::function<void()> notify);
    // Applies the results of work that has ended (none: an empty Update).
    Update collect();

    // ---- The drive list.
    const std::vector<Location>& locations() const { return locations_.entries(); }
    int currentLocation() const { return locations_.current(); }  // -1 when the list offers nothing to list
    std::string currentRoot() const { return locations_.currentRoot(); }
    // FormActivate: re-reads the drives, keeps the offered ones and the current entry if it is
    // still there, and sets the searched names. Deferred while busy (done when the work ends,
    // reported by collect()). True when locations() changed.
    bool activate();
    // The user picked entry `index` of the drive list.
    Next chooseLocation(int index);
    // Makes `root` the current entry: a drive or folder already offered, else a folder added
    // to the list. False (with `error` for an error box) when `root` is no directory.
    bool selectRoot(const std::string& root, std::string& error);
    // selectRoot for a folder the user named (the folder chooser, the command line), resolved
    // first by the platform (absolute, without links). False, with `error`, for a folder named
    // through a link that another user could have planted: nothing is selected.
    bool openFolder(const std::string& path, std::string& error);
    // Whether selectRoot changed the current entry such that List Automatically lists now.
    Next afterSelect() const { return listAutomatically_ && canList() ? Next::List : Next::Nothing; }
    bool listAutomatically() const { return listAutomatically_; }
    // The check box was clicked; ticking it lists at once.
    Next setListAutomatically(bool on);

    // ---- Commands and what is enabled. Menu items ask the same as their buttons.
    Activity activity() const { return activity_; }
    bool busy() const { return activity_ != Activity::Idle; }  // input to the window is refused
    bool canList() const { return !busy() && locations_.current() >= 0; }
    // Check for Causes (a CheckSession on currentRoot()): whenever List may start.
    bool canCheck() const { return canList(); }
    // Remove, for the rows at these positions (the selection): some of them may be removed
    // (willBeTried), after a listing that ended normally. The File menu's and the row menu's
    // Remove follow it.
    bool canRemove(const std::vector<std::size_t>& selectedRows) const;
    // Remove All: some row may be removed, after a listing that ended normally.
    bool canRemoveAll() const;
    // Help > About. While work runs, only quitting (requestQuit) is taken besides Cancel.
    bool canShowAbout() const { return !busy(); }
    // Whether Remove and Remove All ask first (a setting the window remembers; on at first).
    bool asksBeforeRemoving() const { return askBeforeRemoving_; }
    void setAskBeforeRemoving(bool on) { askBeforeRemoving_ = on; }
    // The question Remove (the rows at these positions) and Remove All ask before they start,
    // while asksBeforeRemoving(): removalQuestion in session_texts.h, digits grouped with the
    // locale's `groupSeparator`.
    std::string removeQuestion(const std::vector<std::size_t>& selectedRows, std::string_view groupSeparator) const;
    std::string removeAllQuestion(std::string_view groupSeparator) const;
    // Starts a listing of the current entry on a worker thread. False when it cannot start.
    bool startListing();
    // Remove (the rows at these positions) and Remove All, on a worker thread.
    bool startRemove(const std::vector<std::size_t>& selectedRows);
    bool startRemoveAll();
    // Asks the work in flight to stop; collect() reports it.
    void cancel();
    // A holder lookup runs, or waits for the one before it, and collect() has not yet taken
    // its result.
    bool lookingUpHolders() const { return holders_.active() || holdersWanted_; }
    // Exit, File > Exit, Ctrl+Q, the close box, Alt+F4, Esc: true when the window may close
    // now; otherwise the work in flight is cancelled and collect() says quit once it stopped
    // (a directory read in flight ends first; the rest of the walk is not waited for). A
    // window takes these while work runs, when it refuses every other command.
    bool requestQuit();

    // ---- The rows, and what the texts about them need.
    const LockList& rows() const { return rows_; }
    // The text a cell of rows() shows (session_texts' cellText, below the listed root).
    std::string cellText(std::size_t row, Column column) const {
        return vardentil::cellText(platform_, rows_, row, column, status_.listedRoot);
    }
    // The last listing ended normally and found no lock file: the list shows one row that
    // says so (kNoLockFilesFound) after rows(), which are none.
    bool nothingFound() const {
        return !busy() && status_.listed && rows_.empty() && !status_.listingCancelled && !status_.listingFailed;
    }
    // The rows a window shows: rows(), and the row that says nothing was found.
    std::size_t shownRowCount() const { return rows_.size() + (nothingFound() ? 1 : 0); }
    // The drive or folder the rows come from (the File column shows paths below it).
    const std::string& listedRoot() const { return status_.listedRoot; }
    // The platform's separator, for containingFolder.
    char separator() const { return platform_.separator(); }
    SessionStatus status() const;
    // The line that says this process cannot check every lock file for use (empty when it can).
    const std::string& noticeText() const { return notice_; }
    // The progress window's counts, of the work in flight or, once it ended, its final counts.
    ProgressCounts progress() const;
    // How long work runs before the progress window appears.
    static constexpr int kProgressDelayMs = 500;

    // ---- Sorting.
    const SortState& sortState() const { return sort_; }
    // The sort arrow a header shows: the sort state while the rows are in its order, nullopt
    // once a new listing has shown its rows in the order found.
    std::optional<SortState> sortIndicator() const { return sortShown_ ? std::optional(sort_) : std::nullopt; }
    // A header click: sorts the rows by that column, stably, and returns the permutation
    // (element i: the old position of the row now at i), for the view to move its items and
    // selection. Empty and nothing changed while busy.
    std::vector<std::size_t> sortByColumn(Column column);

    // The names the listings search: kLockFileNames from the first activation on, none before
    // it (a listing before then finds nothing).
    LockFileNameTable lockFileNames() const {
        return activated_ ? LockFileNameTable(kLockFileNames) : LockFileNameTable();
    }

private:
    struct ListingResult {
        LockList rows;
        bool found = false;
        bool cancelled = false;
        ScanReport report;
    };
    struct RemovalResult {
        LockList rows;
        bool complete = true;
    };
    struct HolderWork {
        std::vector<HolderQuery> files;
        UseLookup result;
        std::uint64_t generation = 0;  // of the rows the files were taken from
    };

    void startHolderLookup();
    bool collectHolders();
    bool collectSharedFolders();
    void collectWork(Update& update);

    Platform& platform_;
    SessionOptions options_;
    SessionNotifier notifier_;

    Locations locations_;
    bool listAutomatically_ = false;
    bool askBeforeRemoving_ = true;
    bool activated_ = false;
    bool activationPending_ = false;

    Activity activity_ = Activity::Idle;
    Activity lastWork_ = Activity::Idle;  // the work progress() reports
    bool quitPending_ = false;
    std::unique_ptr<ScanProgress> scanProgress_;
    std::unique_ptr<RemovalProgress> removalProgress_;
    std::size_t rowsToTry_ = 0;
    ListingResult listing_;  // written by the worker until it has ended
    RemovalResult removal_;  // written by the worker until it has ended

    HolderWork holderWork_;             // written by the holder lookup until it has ended
    bool holdersWanted_ = false;        // the rows changed while a lookup ran: look up again after it
    std::uint64_t rowsGeneration_ = 0;  // counts the times rows_ were replaced

    bool sharesAsked_ = false;
    std::vector<SharedFolder> sharedFolders_;  // written by the share lookup until it has ended

    LockList rows_;
    SessionStatus status_;  // its activity and otherEntryChosen are filled in by status()
    bool removeEnabled_ = false;
    SortState sort_;
    bool sortShown_ = false;  // the rows are in sort_'s order
    std::string notice_;

    // Last, so that they are gone (their threads joined) before what their work uses.
    BackgroundJob worker_;
    BackgroundJob holders_;
    BackgroundJob shares_;
};

}  // namespace vardentil
