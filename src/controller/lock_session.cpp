#include "controller/lock_session.h"

#include <algorithm>

#include "controller/app_text.h"
#include "controller/drives.h"
#include "discovery/walk.h"
#include "platform/ascii_case.h"
#include "platform/error.h"
#include "removal/holders.h"
#include "text/escape_text.h"

namespace vardentil {

namespace {

std::string groupDigits(std::uint64_t value, std::string_view separator) {
    std::string digits = std::to_string(value);
    if (separator.empty()) return digits;
    std::string out;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out.append(separator);
        out.append(digits, i, 3);
    }
    return out;
}

std::string counted(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A reason as the first words of a tooltip line.
std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

LockSession::LockSession(Platform& platform, SessionOptions options)
    : platform_(platform), options_(std::move(options)), notice_(platform.removalNotice()) {
    if (!options_.list) {
        options_.list = [](Platform& p, LockList& list, const std::string& root, const ScanOptions& scan) {
            return ListLockFiles(p, list, root, scan);
        };
    }
    drives_ = OfferedDrives(platform_);
    rebuildLocations(drives_);
}

LockSession::~LockSession() {
    cancel();
    joinWorker();
    if (holderThread_.joinable()) holderThread_.join();
    if (shareReader_.joinable()) shareReader_.join();
}

void LockSession::setNotifier(std::function<void()> notify) {
    std::lock_guard lock(notifyMutex_);
    notify_ = std::move(notify);
}

void LockSession::notify() {
    // Called under the lock, so that once setNotifier has replaced a notifier (a window going
    // away clears it), no worker still runs the old one: a holder lookup can end at any time.
    std::lock_guard lock(notifyMutex_);
    if (notify_) notify_();
}

// ---- The drive list.

std::string LockSession::currentRoot() const {
    if (current_ < 0 || static_cast<std::size_t>(current_) >= locations_.size()) return {};
    return locations_[static_cast<std::size_t>(current_)].root;
}

void LockSession::rebuildLocations(const std::vector<Drive>& drives) {
    std::string keep = currentRoot();
    if (keep.empty()) keep = platform_.currentDriveRoot();
    const char separator = platform_.separator();
    std::vector<Location> built;
    const auto offered = [&](const std::string& root) {
        return std::any_of(built.begin(), built.end(),
                           [&](const Location& l) { return platform_.sameSpelling(l.root, root); });
    };
    for (const Drive& d : drives) {
        Location l{LocationKind::Drive, d.root, escapeText(d.root), {}, d.type};
        if (!d.label.empty()) l.text += " " + escapeText(d.label);
        l.toolTip = d.fsType.empty() ? l.text : l.text + " (" + escapeText(d.fsType) + ")";
        built.push_back(std::move(l));
    }
    for (const SambaShare& share : shares_) {
        const std::string root = withTrailingSeparator(share.path, separator);
        if (offered(root)) continue;
        const std::string text = escapeText(root) + " [" + escapeText(share.name) + "]";
        built.push_back(Location{LocationKind::Share, root, text, "Samba share " + text, DriveType::Remote});
    }
    for (const std::string& folder : folders_) {
        if (offered(folder)) continue;
        built.push_back(Location{LocationKind::Folder, folder, escapeText(folder), "Folder " + escapeText(folder),
                                 DriveType::Fixed});
    }
    built.push_back(Location{LocationKind::ChooseFolder,
                             {},
                             "Other folder...",
                             "Choose a folder to list, such as a share's directory",
                             DriveType::Fixed});
    locations_ = std::move(built);

    current_ = -1;
    for (std::size_t i = 0; i + 1 < locations_.size(); ++i) {
        if (platform_.sameSpelling(locations_[i].root, keep)) current_ = static_cast<int>(i);
    }
    if (current_ < 0 && locations_.size() > 1) current_ = 0;
}

bool LockSession::activate() {
    if (busy()) {
        activationPending_ = true;
        return false;
    }
    SetLockFileNames(names_);
    if (options_.readShares && !sharesStarted_) {
        sharesStarted_ = true;
        try {
            shareReader_ = std::thread([this] {
                std::vector<SambaShare> shares;
                try {
                    shares = options_.readShares();
                } catch (const std::exception&) {
                    // No shares to offer: the drive list is complete without them.
                }
                sharesRead_ = std::move(shares);
                sharesDone_.store(true);
                notify();
            });
        } catch (const std::system_error&) {
            // Without a thread the shares are not offered; everything else works.
        }
    }
    const std::vector<Location> before = locations_;
    const int currentBefore = current_;
    drives_ = OfferedDrives(platform_);
    rebuildLocations(drives_);
    return locations_ != before || current_ != currentBefore;
}

bool LockSession::applyShares() {
    std::vector<SambaShare> shares;
    for (SambaShare& share : sharesRead_) {
        // Only a share whose directory is there can be listed.
        const FileStatus status = platform_.fileStatus(share.path);
        if (status.found && status.kind == EntryKind::Directory) shares.push_back(std::move(share));
    }
    sharesRead_.clear();
    if (shares.empty()) return false;
    shares_ = std::move(shares);
    rebuildLocations(drives_);
    return true;
}

Next LockSession::chooseLocation(int index) {
    if (busy() || index < 0 || static_cast<std::size_t>(index) >= locations_.size()) return Next::Nothing;
    if (locations_[static_cast<std::size_t>(index)].kind == LocationKind::ChooseFolder) return Next::ChooseFolder;
    if (index == current_) return Next::Nothing;
    current_ = index;
    return afterSelect();
}

bool LockSession::selectRoot(const std::string& path, std::string& error) {
    if (busy() || path.empty()) return false;
    const std::string root = withTrailingSeparator(path, platform_.separator());
    for (std::size_t i = 0; i + 1 < locations_.size(); ++i) {
        if (platform_.sameSpelling(locations_[i].root, root)) {
            current_ = static_cast<int>(i);
            return true;
        }
    }
    // A directory itself, not a link to one: removal refuses paths that lead through links.
    std::string bare = root;
    if (bare.size() > 1) bare.pop_back();
    const FileStatus status = platform_.fileStatus(bare);
    if (!status.found || status.kind != EntryKind::Directory) {
        error = "Cannot list " + escapeText(path) + ": it is not a folder";
        return false;
    }
    if (std::none_of(folders_.begin(), folders_.end(),
                     [&](const std::string& f) { return platform_.sameSpelling(f, root); })) {
        folders_.push_back(root);
    }
    current_ = -1;
    rebuildLocations(drives_);
    for (std::size_t i = 0; i + 1 < locations_.size(); ++i) {
        if (platform_.sameSpelling(locations_[i].root, root)) current_ = static_cast<int>(i);
    }
    return true;
}

Next LockSession::setListAutomatically(bool on) {
    listAutomatically_ = on;
    return on && canList() ? Next::List : Next::Nothing;
}

// ---- Commands.

bool LockSession::canList() const {
    return !busy() && current_ >= 0 &&
           locations_[static_cast<std::size_t>(current_)].kind != LocationKind::ChooseFolder;
}

bool LockSession::canRemove() const { return !busy() && removeEnabled_; }

void LockSession::startWorker(std::function<void()> work) {
    workDone_.store(false);
    try {
        worker_ = std::thread([this, work = std::move(work)] {
            work();
            workDone_.store(true);
            notify();
        });
    } catch (const std::system_error& e) {
        // The work cannot run: it ends at once with the reason, reported like any other end.
        if (activity_ == Activity::Listing) {
            listing_.error = e.what();
        } else {
            removal_.error = e.what();
        }
        workDone_.store(true);
        notify();
    }
}

void LockSession::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

bool LockSession::startListing() {
    if (!canList()) return false;
    joinWorker();
    ++rowsGeneration_;
    listedRoot_ = currentRoot();
    listed_ = true;
    rows_.clear();
    removeEnabled_ = false;
    listingCancelled_ = false;
    listingFailed_ = false;
    removalCancelled_ = false;
    unreadDirectories_ = 0;
    listing_ = ListingResult{};
    scanProgress_ = std::make_unique<ScanProgress>();
    removalProgress_.reset();
    activity_ = Activity::Listing;
    lastWork_ = activity_;

    ScanOptions scan;
    scan.progress = scanProgress_.get();
    scan.names = names_;
    scan.report = &listing_.report;
    startWorker([this, root = listedRoot_, scan] {
        try {
            listing_.found = options_.list(platform_, listing_.rows, root, scan);
        } catch (const Cancelled&) {
            listing_.cancelled = true;
        } catch (const std::exception& e) {
            listing_.error = e.what();
        }
    });
    return true;
}

bool LockSession::startRemove(const std::vector<std::size_t>& selectedRows) {
    if (!canRemove()) return false;
    LockList work = rows_;
    for (LockRow& row : work) row.selected = false;
    for (const std::size_t i : selectedRows) {
        if (i < work.size()) work[i].selected = true;
    }
    const auto toTry = static_cast<std::size_t>(
        std::count_if(work.begin(), work.end(), [](const LockRow& r) { return r.selected && IsRemovable(r); }));
    if (toTry == 0) return false;  // nothing selected that may be removed: nothing to do

    joinWorker();
    ++rowsGeneration_;
    removal_ = RemovalResult{std::move(work), true, std::nullopt};
    rowsToTry_ = toTry;
    removalProgress_ = std::make_unique<RemovalProgress>();
    removalCancelled_ = false;
    activity_ = Activity::Removing;
    lastWork_ = activity_;
    startWorker([this, root = listedRoot_, progress = removalProgress_.get()] {
        try {
            removal_.complete = RemoveSelected(platform_, removal_.rows, root, progress);
        } catch (const std::exception& e) {
            removal_.error = e.what();
        }
    });
    return true;
}

bool LockSession::startRemoveAll() {
    if (!canRemove()) return false;
    std::vector<std::size_t> all(rows_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    return startRemove(all);
}

void LockSession::cancel() {
    if (activity_ == Activity::Listing && scanProgress_) scanProgress_->cancelRequested.store(true);
    if (activity_ == Activity::Removing && removalProgress_) removalProgress_->cancelRequested.store(true);
}

bool LockSession::requestQuit() {
    if (!busy()) return true;
    quitPending_ = true;
    cancel();
    return false;
}

void LockSession::startHolderLookup() {
    if (holderThread_.joinable()) {
        holdersWanted_ = true;  // one lookup at a time: the next starts when this one is collected
        return;
    }
    std::vector<FileId> files = HolderLookupFiles(rows_);
    if (files.empty()) return;
    holderWork_ = HolderWork{std::move(files), {}, rowsGeneration_};
    holdersDone_.store(false);
    try {
        holderThread_ = std::thread([this] {
            try {
                holderWork_.result = platform_.findHolders(holderWork_.files);
            } catch (const std::exception& e) {
                // Platforms report by result; this is a failure such as memory running out.
                // The rows then show no holders, as where the platform cannot search.
                holderWork_.result = HolderSearch{};
                holderWork_.result.note = e.what();
            }
            holdersDone_.store(true);
            notify();
        });
    } catch (const std::system_error&) {
        // Without a thread the holders stay unknown; everything else works.
    }
}

bool LockSession::collectHolders() {
    if (!holdersDone_.load() || !holderThread_.joinable()) return false;
    holderThread_.join();
    bool changed = false;
    if (holderWork_.generation == rowsGeneration_ && holderWork_.result.searched) {
        ApplyHolders(rows_, holderWork_.files, holderWork_.result);
        changed = true;
    }
    holderWork_ = HolderWork{};
    if (holdersWanted_) {
        holdersWanted_ = false;
        if (!busy()) startHolderLookup();  // while busy, the work's end starts it
    }
    return changed;
}

Update LockSession::collect() {
    Update update;
    if (sharesDone_.load() && shareReader_.joinable()) {
        shareReader_.join();
        update.locationsChanged = applyShares();
    }
    update.holdersChanged = collectHolders();
    if (!busy() || !workDone_.load()) return update;
    joinWorker();
    if (activity_ == Activity::Listing) {
        rows_ = std::move(listing_.rows);
        listingCancelled_ = listing_.cancelled;
        listingFailed_ = listing_.error.has_value();
        unreadDirectories_ = listing_.report.unreadDirectories.size();
        removeEnabled_ = listing_.found && !listing_.cancelled && !listing_.error;
        if (listing_.error) update.errorBox = errorBoxText(*listing_.error);
        update.rowsReplaced = true;
    } else {
        rows_ = std::move(removal_.rows);
        removalCancelled_ = !removal_.complete;
        if (removal_.error) update.errorBox = errorBoxText(*removal_.error);
        update.marksChanged = true;
    }
    ++rowsGeneration_;
    activity_ = Activity::Idle;
    update.activityEnded = true;
    startHolderLookup();
    if (activationPending_) {
        activationPending_ = false;
        if (activate()) update.locationsChanged = true;
    }
    if (quitPending_) {
        quitPending_ = false;
        update.quit = true;
    }
    return update;
}

// ---- The rows.

std::string LockSession::cellText(std::size_t row, int column) const {
    if (row >= rows_.size() || column <= kColumnState || column >= kColumnCount) return {};
    const std::string* text = rows_[row].text(static_cast<std::size_t>(column - kColumnFile));
    return text != nullptr ? escapeText(*text) : std::string();
}

std::string LockSession::rowToolTip(std::size_t row) const {
    if (row >= rows_.size()) return {};
    const LockRow& r = rows_[row];
    std::vector<std::string> lines;
    if (r.mark == kMarkFailed) {
        lines.push_back(r.reason.empty() ? "Not removed" : "Not removed: " + escapeText(ShownReason(r)));
    }
    if (r.mark == kMarkUnread) {
        // The listing's reason says "could not be read: ..." itself.
        const bool saysSo = r.reason.rfind("could not be read", 0) == 0;
        lines.push_back(r.reason.empty() ? std::string("Could not be read")
                        : saysSo         ? capitalised(escapeText(r.reason))
                                         : "Could not be read: " + escapeText(r.reason));
    } else if (r.mark != kMarkFailed && !r.reason.empty()) {
        lines.push_back(capitalised(escapeText(r.reason)));  // why a found row lacks its time, ...
    }
    const std::string* file = r.text(kTextFile);
    const std::string* net = r.text(kTextNetFilePath);
    if (r.mark != kMarkPlaceholder && r.mark != kMarkDirLock && r.mark != kMarkUnread && file != nullptr &&
        net != nullptr && net->empty()) {
        const std::string_view name = std::string_view(*file).substr(file->rfind(platform_.separator()) + 1);
        if (equalsIgnoreAsciiCase(name, kLockFileNames[kUserLockNameIndex])) lines.emplace_back("empty user-lock file");
    }
    // A row that failed as in use names its holders in its reason already.
    if (r.heldBy && !r.heldBy->holders.empty() && !(r.mark == kMarkFailed && r.reason == kReasonInUse)) {
        lines.push_back("In use by " + escapeText(HeldByText(*r.heldBy)));
    }
    std::string tip;
    for (const std::string& line : lines) tip += (tip.empty() ? "" : "\n") + line;
    return tip;
}

std::string LockSession::markText(int mark) {
    switch (mark) {
    case kMarkFound: return "Lock file found";
    case kMarkRemoved: return "Removed";
    case kMarkFailed: return "Removal failed";
    case kMarkDirLock: return "Directory lock, never removed";
    case kMarkUnread: return "Could not be read, never removed";
    default: return {};
    }
}

std::string LockSession::stateToolTip(std::size_t row) const {
    if (row >= rows_.size()) return {};
    std::string tip = markText(rows_[row].mark);
    const std::string why = rowToolTip(row);
    if (!why.empty()) tip += (tip.empty() ? "" : "\n") + why;
    return tip;
}

std::string LockSession::copyText(const std::vector<std::size_t>& selected) const {
    std::string text;
    for (const std::size_t i : selected) {
        if (i >= rows_.size() || rows_[i].mark == kMarkPlaceholder || rows_[i].texts.empty()) continue;
        text += escapeText(rows_[i].file()) + "\n";
    }
    return text;
}

std::string LockSession::containingFolder(std::size_t row) const {
    if (row >= rows_.size() || rows_[row].mark == kMarkPlaceholder || rows_[row].texts.empty()) return {};
    const std::string& file = rows_[row].file();
    const auto separator = file.rfind(platform_.separator());
    return separator == std::string::npos ? std::string() : file.substr(0, separator + 1);
}

// ---- Sorting.

std::vector<std::size_t> LockSession::ListView1ColumnClick(int column) {
    if (busy()) return {};
    sort_.columnClick(column);
    std::vector<std::size_t> order = sortPermutation(sort_, rows_);
    applyPermutation(order, rows_);
    return order;
}

std::string LockSession::columnHeaderToolTip(int column) {
    if (column != kColumnState) return {};
    return "State: found (green check), removed (dustbin), removal failed (red sign), directory lock "
           "(yellow folder, never removed), not read (grey question mark, never removed). "
           "Click to sort by it.";
}

// ---- Texts.

std::string LockSession::statusText() const {
    if (activity_ == Activity::Listing) return "Listing " + escapeText(listedRoot_) + " ...";
    if (activity_ == Activity::Removing) return "Removing lock files in " + escapeText(listedRoot_) + " ...";
    if (!listed_) return {};

    std::string text = escapeText(listedRoot_);
    if (listedRoot_ != currentRoot()) text += " (listed before; List shows the entry chosen above)";
    text += ": ";
    const auto count = [this](int mark) {
        return static_cast<std::size_t>(
            std::count_if(rows_.begin(), rows_.end(), [mark](const LockRow& r) { return r.mark == mark; }));
    };
    const std::size_t found = static_cast<std::size_t>(
        std::count_if(rows_.begin(), rows_.end(), [](const LockRow& r) { return r.mark != kMarkPlaceholder; }));
    if (found == 0 && !listingCancelled_ && !listingFailed_) {
        text += "no lock files found";
    } else {
        text += counted(found, "lock file", "lock files");
        std::vector<std::string> parts;
        if (const std::size_t n = count(kMarkRemoved); n > 0) parts.push_back(std::to_string(n) + " removed");
        if (const std::size_t n = count(kMarkFailed); n > 0) parts.push_back(std::to_string(n) + " not removed");
        if (const std::size_t n = count(kMarkUnread); n > 0) parts.push_back(std::to_string(n) + " not read");
        for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? " (" : ", ") + parts[i];
        if (!parts.empty()) text += ")";
    }
    if (listingCancelled_) {
        text += ". Listing cancelled: the list shows the lock files found until then";
    } else if (listingFailed_) {
        text += ". The listing ended with an error: the list shows the lock files found until then";
    } else if (unreadDirectories_ > 0) {
        text += ". Some directories could not be read (" + std::to_string(unreadDirectories_) +
                "): the list may be incomplete";
    }
    if (removalCancelled_) text += ". Removal cancelled";
    return text;
}

ProgressCounts LockSession::progress() const {
    ProgressCounts counts;
    counts.activity = lastWork_;
    if (lastWork_ == Activity::Listing && scanProgress_) {
        counts.directoriesRead = scanProgress_->directoriesRead.load(std::memory_order_relaxed);
        counts.lockFilesFound = scanProgress_->lockFilesFound.load(std::memory_order_relaxed);
    } else if (lastWork_ == Activity::Removing && removalProgress_) {
        counts.rowsTried = removalProgress_->rowsTried.load(std::memory_order_relaxed);
        counts.rowsToTry = rowsToTry_;
    }
    return counts;
}

std::string LockSession::progressText(std::string_view groupSeparator) const {
    const ProgressCounts counts = progress();
    if (counts.activity == Activity::Removing) {
        return "Removing lock files in " + escapeText(listedRoot_) +
               "\n\nLock files tried: " + groupDigits(counts.rowsTried, groupSeparator) + " of " +
               groupDigits(counts.rowsToTry, groupSeparator);
    }
    return "Listing " + escapeText(listedRoot_) +
           "\n\nDirectories read: " + groupDigits(counts.directoriesRead, groupSeparator) +
           "\nLock files found: " + groupDigits(counts.lockFilesFound, groupSeparator);
}

}  // namespace vardentil
