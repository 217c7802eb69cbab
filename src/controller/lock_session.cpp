/*
 * Runs the window's slow work on three background tasks: worker_ lists or removes, holders_ looks
 * up who uses the files, and shares_ asks for shared folders. Each task writes only to members set
 * aside for it (listing_ or removal_, holderWork_, sharedFolders_) and calls the notifier.
 * collect() then moves finished results into rows_, status_ and the drive list, and reports in an
 * Update what changed. activity_ says what worker_ is doing, and rowsGeneration_ tells whether a
 * holder lookup still matches the rows.
 */
#include "controller/lock_session.h"

#include <algorithm>

#include "controller/app_text.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil {

// The tasks call notifier_ through `this`, so a notifier set after construction reaches them too.
LockSession::LockSession(Platform& platform, SessionOptions options)
    : platform_(platform),
      options_(std::move(options)),
      locations_(platform),
      notice_(platform.removalNotice()),
      worker_([this] { notifier_(); }),
      holders_([this] { notifier_(); }),
      shares_([this] { notifier_(); }) {
    // The caller may supply its own listing function; without one, listLockFiles does the work.
    if (!options_.list) {
        options_.list = [](Platform& p, LockList& list, const std::string& root, const ScanOptions& scan) {
            return listLockFiles(p, list, root, scan);
        };
    }
}

// Asks running work to stop before the members it uses are destroyed.
LockSession::~LockSession() { cancel(); }

void LockSession::setNotifier(std::function<void()> notify) { notifier_.set(std::move(notify)); }

// ---- The drive list.

bool LockSession::activate() {
    if (busy()) {
        // Put off, not lost: collect() calls activate() again once the work has ended.
        activationPending_ = true;
        return false;
    }
    activated_ = true;
    if (!sharesAsked_) {
        // Set before the lookup starts, so the shares are asked for once per session, even if that
        // fails.
        sharesAsked_ = true;
        // A failed lookup offers no shares: the drive list is complete without them.
        shares_.start([this] { sharedFolders_ = platform_.sharedFolders(); });
    }
    return locations_.rereadDrives();
}

bool LockSession::collectSharedFolders() {
    if (!shares_.finished()) return false;
    // An error is dropped here. sharedFolders_ is then still empty, and offerSharedFolders changes
    // nothing.
    shares_.collect();
    return locations_.offerSharedFolders(std::move(sharedFolders_));
}

Next LockSession::chooseLocation(int index) {
    if (busy()) return Next::Nothing;
    switch (locations_.choose(index)) {
    case Locations::Choice::ChooseFolder: return Next::ChooseFolder;
    case Locations::Choice::Changed: return afterSelect();
    case Locations::Choice::Unchanged: break;
    }
    return Next::Nothing;
}

// While busy this returns false and leaves `error` as it was.
bool LockSession::selectRoot(const std::string& root, std::string& error) {
    return !busy() && locations_.select(root, error);
}

bool LockSession::openFolder(const std::string& path, std::string& error) {
    if (busy() || path.empty()) return false;
    const std::optional<StartFolder> start = platform_.resolveStartFolder(path);
    if (start && !start->untrustedLink.empty()) {
        error = "Cannot list " + escapeText(path) + ": " + escapeText(start->untrustedLink);
        return false;
    }
    // Where the platform resolves nothing, the path goes on as given, and select() reports it if
    // it is not a folder.
    return selectRoot(start ? start->path : path, error);
}

Next LockSession::setListAutomatically(bool on) {
    listAutomatically_ = on;
    return on && canList() ? Next::List : Next::Nothing;
}

// ---- Commands.

bool LockSession::startListing() {
    if (!canList()) return false;
    worker_.collect();
    // Makes a holder lookup begun for the old rows out of date, so that collectHolders() drops its
    // result.
    ++rowsGeneration_;
    status_ = SessionStatus{};
    // Fixed for this listing and the removals after it: the user may choose another entry
    // meanwhile, which status() reports as otherEntryChosen.
    status_.listedRoot = currentRoot();
    status_.listed = true;
    rows_.clear();
    // Stays off until collectWork() sees a listing that ran to its end.
    removeEnabled_ = false;
    sortShown_ = false;  // the new rows come in the order found
    listing_ = ListingResult{};
    // A new object for each run, so that a cancel request from the last one does not stop this
    // one.
    scanProgress_ = std::make_unique<ScanProgress>();
    removalProgress_.reset();
    activity_ = Activity::Listing;
    lastWork_ = activity_;

    ScanOptions scan;
    // The worker reads through these pointers, so scanProgress_ and listing_ must not be replaced
    // until it has finished.
    scan.progress = scanProgress_.get();
    scan.names = lockFileNames();
    scan.report = &listing_.report;
    worker_.start([this, root = status_.listedRoot, scan] {
        try {
            // Rows go straight into listing_.rows, so those found before a cancel or an error are
            // kept. Exceptions other than Cancelled come out of worker_.collect() as the error
            // text.
            listing_.found = options_.list(platform_, listing_.rows, root, scan);
        } catch (const Cancelled&) {
            listing_.cancelled = true;
        }
    });
    return true;
}

bool LockSession::canRemove(const std::vector<std::size_t>& selectedRows) const {
    if (busy() || !removeEnabled_) return false;
    return std::any_of(selectedRows.begin(), selectedRows.end(),
                       [this](std::size_t i) { return i < rows_.size() && willBeTried(rows_[i]); });
}

bool LockSession::canRemoveAll() const {
    return !busy() && removeEnabled_ && std::any_of(rows_.begin(), rows_.end(), willBeTried);
}

bool LockSession::startRemove(const std::vector<std::size_t>& selectedRows) {
    if (!canRemove(selectedRows)) return false;
    // The worker marks a copy, so rows_ can still be shown and read while the removal runs.
    LockList work = rows_;
    for (LockRow& row : work) row.selected = false;
    for (const std::size_t i : selectedRows) {
        if (i < work.size()) work[i].selected = true;
    }
    // Counts rows, not indices: a selection of {2, 2, 9} in a list of five counts row 2 once and
    // ignores 9.
    const auto toTry = static_cast<std::size_t>(
        std::count_if(work.begin(), work.end(), [](const LockRow& r) { return r.selected && willBeTried(r); }));
    if (toTry == 0) return false;  // nothing selected that may be removed: nothing to do

    worker_.collect();
    ++rowsGeneration_;
    // `complete` starts as true, so a removal that ends in an exception is reported as an error,
    // not as cancelled.
    removal_ = RemovalResult{std::move(work), true};
    rowsToTry_ = toTry;
    removalProgress_ = std::make_unique<RemovalProgress>();
    status_.removalCancelled = false;
    activity_ = Activity::Removing;
    lastWork_ = activity_;
    worker_.start([this, root = status_.listedRoot, progress = removalProgress_.get()] {
        removal_.complete = removeSelected(platform_, removal_.rows, root, progress);
    });
    return true;
}

std::string LockSession::removeQuestion(const std::vector<std::size_t>& selectedRows,
                                        std::string_view groupSeparator) const {
    return removalQuestion(rows_, selectedRows, status_.listedRoot, groupSeparator);
}

std::string LockSession::removeAllQuestion(std::string_view groupSeparator) const {
    std::vector<std::size_t> all(rows_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return removalQuestion(rows_, all, status_.listedRoot, groupSeparator);
}

bool LockSession::startRemoveAll() {
    if (!canRemoveAll()) return false;
    std::vector<std::size_t> all(rows_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return startRemove(all);
}

// Only raises a flag. The session stays busy until the work has ended and collect() has taken its
// result.
void LockSession::cancel() {
    if (activity_ == Activity::Listing && scanProgress_) scanProgress_->cancelRequested.store(true);
    if (activity_ == Activity::Removing && removalProgress_) removalProgress_->cancelRequested.store(true);
}

// True means the window may close now. Otherwise collect() sets Update::quit once the cancelled
// work has ended.
bool LockSession::requestQuit() {
    if (!busy()) return true;
    quitPending_ = true;
    cancel();
    return false;
}

void LockSession::startHolderLookup() {
    if (holders_.active()) {
        holdersWanted_ = true;  // one lookup at a time: the next starts when this one is collected
        return;
    }
    std::vector<HolderQuery> files = holderLookupFiles(rows_);
    if (files.empty()) return;
    // Stamped with the generation of the rows it was made from, for the check in collectHolders().
    holderWork_ = HolderWork{std::move(files), {}, rowsGeneration_};
    // Platforms report by result; an exception is a failure such as memory running out, and
    // the rows then show no holders, as where the platform cannot search.
    holders_.start([this] { holderWork_.result = lookUpUse(platform_, holderWork_.files, UseLookupOptions{}); });
}

bool LockSession::collectHolders() {
    if (!holders_.finished()) return false;
    const bool failed = holders_.collect().has_value();
    bool changed = false;
    // A lookup stamped 4 is dropped if a listing or removal has since raised the generation to 5:
    // its files belong to rows that were replaced.
    if (!failed && holderWork_.generation == rowsGeneration_ && holderWork_.result.use.checked) {
        applyUse(rows_, holderWork_.files, holderWork_.result);
        // What the platform could not see, for the status line.
        status_.holdersNote = lookupNote(holderWork_.result);
        changed = true;
    }
    holderWork_ = HolderWork{};
    if (holdersWanted_) {
        holdersWanted_ = false;
        if (!busy()) startHolderLookup();  // while busy, the work's end starts it
    }
    return changed;
}

// Needs activity_ as it was while the work ran, to tell a listing from a removal, so collect()
// calls it before going idle.
void LockSession::collectWork(Update& update) {
    const std::optional<std::string> error = worker_.collect();
    if (activity_ == Activity::Listing) {
        rows_ = std::move(listing_.rows);
        status_.listingCancelled = listing_.cancelled;
        status_.listingFailed = error.has_value();
        status_.unreadDirectories = std::move(listing_.report.unreadDirectories);
        // Folders this user may not open count as unread too: the list may lack what they hold.
        for (std::string& dir : listing_.report.deniedDirectories) {
            status_.unreadDirectories.push_back(UnreadDirectory{std::move(dir), kReasonPermissionDenied});
        }
        // A partial list is shown, but nothing can be removed from it. A removal leaves this flag
        // alone, so the rows that remain can be tried again.
        removeEnabled_ = listing_.found && !listing_.cancelled && !error;
        update.rowsReplaced = true;
    } else {
        rows_ = std::move(removal_.rows);
        status_.removalCancelled = !removal_.complete;
        update.marksChanged = true;
    }
    if (error) update.errorBox = errorBoxText(*error);
}

Update LockSession::collect() {
    Update update;
    update.locationsChanged = collectSharedFolders();
    update.holdersChanged = collectHolders();
    if (!busy() || !worker_.finished()) return update;
    collectWork(update);
    ++rowsGeneration_;
    // Idle comes before the steps below, because activate() puts itself off while the session is
    // busy.
    activity_ = Activity::Idle;
    update.activityEnded = true;
    startHolderLookup();
    if (activationPending_) {
        activationPending_ = false;
        if (activate()) update.locationsChanged = true;
    }
    // Handled last, so that the Update that tells the window to quit also carries the final
    // results.
    if (quitPending_) {
        quitPending_ = false;
        update.quit = true;
    }
    return update;
}

// ---- What the texts need.

SessionStatus LockSession::status() const {
    SessionStatus status = status_;
    status.activity = activity_;
    status.otherEntryChosen = status.listedRoot != currentRoot();
    return status;
}

// Goes by lastWork_, not activity_, so the final counts can still be read after the work has
// ended. Relaxed loads are enough for counts that are only shown: the rows are handed over through
// collect().
ProgressCounts LockSession::progress() const {
    ProgressCounts counts;
    counts.activity = lastWork_;
    counts.root = status_.listedRoot;
    if (lastWork_ == Activity::Listing && scanProgress_) {
        counts.directoriesRead = scanProgress_->directoriesRead.load(std::memory_order_relaxed);
        counts.lockFilesFound = scanProgress_->lockFilesFound.load(std::memory_order_relaxed);
    } else if (lastWork_ == Activity::Removing && removalProgress_) {
        counts.rowsTried = removalProgress_->rowsTried.load(std::memory_order_relaxed);
        counts.rowsToTry = rowsToTry_;
    }
    return counts;
}

// ---- Sorting.

std::vector<std::size_t> LockSession::sortByColumn(Column column) {
    // A removal ends by replacing rows_ with its own copy, which would undo a sort made meanwhile.
    if (busy()) return {};
    sort_.columnClick(column);
    sortShown_ = true;
    // Returned as well as applied, so that a caller holding row indices can carry them over to the
    // new order.
    std::vector<std::size_t> order = sortPermutation(sort_, rows_);
    applyPermutation(order, rows_);
    return order;
}

}  // namespace vardentil
