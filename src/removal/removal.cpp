#include "removal/removal.h"

#include <optional>
#include <vector>

#include "lockfile/user_lock.h"
#include "removal/holders.h"

namespace vardentil {

namespace {

// A user-lock file is deleted only while its bytes still say it is no directory lock: the
// listing read them, but a client may have rewritten the file since (while the question
// waited, say).
const ContentCheck kUserLockCheck{kUserLockBytesRead, isDirLock, kReasonBecameDirLock};

// Who holds files[i] of a lookup, for a reason's words.
std::string holdersOf(const HolderSearch& search, std::size_t i) {
    if (!search.searched || i >= search.holders.size()) return "its holders are not known";
    const HeldBy heldBy{search.holders[i], search.complete};
    if (!heldBy.holders.empty()) return "held by " + heldByText(heldBy, false);
    return search.complete ? "held by nobody now" : "held by a process hidden from this user";
}

// A lock file that an interrupted removal left under a private name is in use: it gets its
// name back, so that the database engine finds it again, unless another file has that name
// meanwhile (two lock files for one directory): then it stays, and the reason says who holds
// each.
void giveNameBack(Platform& platform, LockRow& row, const std::string& root) {
    const std::string& name = *row.leftoverOf;
    if (name.empty()) {
        row.reason = "in use; the name it had before an interrupted removal is not known, so it keeps this one";
        return;
    }
    const std::string privateName = row.file;
    const std::string dir = privateName.substr(0, privateName.rfind(platform.separator()) + 1);
    const RenameResult renamed = platform.renameListedFile(DeleteRequest{root, privateName, row.id}, name);
    if (renamed.renamed) {
        row.file = dir + name;
        row.leftoverOf.reset();
        row.reason = "in use; given back its name (an interrupted removal had left it as " +
                     privateName.substr(dir.size()) + ")";
        return;
    }
    if (!renamed.nameTaken) {
        row.reason = "in use; its name could not be given back: " + renamed.reason;
        return;
    }
    const FileInfo taken = platform.fileInfo(dir + name);
    std::vector<HolderQuery> files;
    if (row.id) files.push_back(HolderQuery{*row.id, privateName});
    if (row.id && taken.id) files.push_back(HolderQuery{*taken.id, dir + name});
    const HolderSearch search = files.empty() ? HolderSearch{} : platform.searchHolders(files, HolderSearchOptions{});
    row.reason = "in use, and the directory has two lock files: " + name + " (" +
                 (taken.id ? holdersOf(search, 1) : std::string("its holders are not known")) + ") and this one (" +
                 holdersOf(search, 0) + ")";
}

// The rows `failed` failed as in use although their holders had been looked up without
// finding the file in use: it was opened after that lookup (while a question waited). Their
// holders are looked up again, in one search, and named as a listing names them.
void nameNewHolders(Platform& platform, LockList& list, const std::vector<std::size_t>& failed) {
    if (failed.empty()) return;
    std::vector<HolderQuery> files;
    for (const std::size_t i : failed) files.push_back(HolderQuery{*list[i].id, list[i].file});
    const HolderSearch search = platform.searchHolders(files, HolderSearchOptions{true});
    if (!search.searched || search.holders.size() != files.size()) return;
    for (std::size_t k = 0; k < failed.size(); ++k) {
        LockRow& row = list[failed[k]];
        row.use = UseAnswer{FileUse::InUse, {}};
        row.heldBy = HeldBy{search.holders[k], search.complete, search.complete ? std::string() : search.unseen};
    }
}

// Removed means gone: once a deletion was done, the row's name must no longer lead to the file.
// A file system may accept a deletion and keep the file all the same (Windows deletes a file
// when its last handle closes and reports no failure then). The reason when it is still
// there; nullopt when it is gone, or when another file has taken the name meanwhile.
std::optional<std::string> stillThere(Platform& platform, const LockRow& row) {
    const FileInfo now = platform.fileInfo(row.file);
    if (!now.found) {
        if (now.error.empty()) return std::nullopt;
        return "not seen to be gone after its deletion: " + now.error;
    }
    if (row.id && now.id && !(*now.id == *row.id)) return std::nullopt;
    return std::string(kReasonStillThere);
}

bool removeRows(Platform& platform, LockList& list, const std::string& root, bool selectedOnly,
                RemovalProgress* progress) {
    std::vector<std::size_t> openedSince;
    bool cancelled = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        LockRow& row = list[i];
        if (!isRemovable(row) || (selectedOnly && !row.selected)) continue;
        // The file at hand is finished; the rest say that they were not tried.
        if (cancelled || (progress != nullptr && progress->cancelRequested.load())) {
            cancelled = true;
            // What the row said before (its missing time, an earlier failure) still holds.
            row.reason += row.reason.empty() ? kReasonNotTried : std::string("; ") + kReasonNotTried;
            continue;
        }
        // Whether it is in use could not be checked when it was looked up: the removal's own
        // check would refuse it for the same reason, so it is not asked again.
        const std::string* unknown = useUnknownReason(row);
        // A row without its file's path (none of a listing's) can only have changed.
        const ContentCheck* content = row.isUserLock() ? &kUserLockCheck : nullptr;
        DeleteResult result = unknown != nullptr  ? DeleteResult{false, *unknown}
                              : !row.file.empty() ? platform.deleteFile(DeleteRequest{root, row.file, row.id, content})
                                                  : DeleteResult{false, kReasonChanged};
        if (result.deleted) {
            if (std::optional<std::string> kept = stillThere(platform, row)) result = DeleteResult{false, *kept};
        }
        if (result.content == ContentKept::Failed) {
            // A directory lock now: never removed, never tried again.
            row.mark = Mark::DirLock;
            row.setUserLockContent(true, {});
            row.reason = result.reason;
        } else if (result.content == ContentKept::Unreadable) {
            // Nobody knows any more whether it is a directory lock.
            row.mark = Mark::Unread;
            row.setUnread();
            row.reason = result.reason;
        } else if (result.deleted || result.reason == kReasonGone) {
            // Gone before its removal came is as good as removed: the file is not there.
            row.mark = Mark::Removed;
            row.reason = result.deleted ? std::string() : kReasonRemovedElsewhere;
            row.use.reset();
            row.heldBy.reset();  // a removed file has no holders to show
        } else {
            row.mark = Mark::Failed;
            row.reason = result.reason;
            if (row.leftoverOf && result.reason == kReasonInUse) {
                giveNameBack(platform, row, root);
            } else if (result.reason == kReasonInUse && row.heldBy && row.id) {
                openedSince.push_back(i);
            }
        }
        if (progress != nullptr) progress->rowsTried.fetch_add(1, std::memory_order_relaxed);
    }
    nameNewHolders(platform, list, openedSince);
    return !cancelled;
}

}  // namespace

bool isRemovable(const LockRow& row) {
    // A held leftover is tried all the same: removal gives it its name back while it is held.
    return row.mark == Mark::Found || row.mark == Mark::Failed || (row.mark == Mark::InUse && row.leftoverOf);
}

bool willBeTried(const LockRow& row) { return isRemovable(row) && useUnknownReason(row) == nullptr; }

bool removeSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, true, progress);
}

bool removeAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, false, progress);
}

}  // namespace vardentil
