#include "removal/removal.h"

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
    const std::string parked = row.file;
    const std::string dir = parked.substr(0, parked.rfind(platform.separator()) + 1);
    const RenameResult renamed = platform.renameListedFile(DeleteRequest{root, parked, row.id}, name);
    if (renamed.renamed) {
        row.file = dir + name;
        row.leftoverOf.reset();
        row.reason = "in use; given back its name (an interrupted removal had left it as " + parked.substr(dir.size()) +
                     ")";
        return;
    }
    if (!renamed.nameTaken) {
        row.reason = "in use; its name could not be given back: " + renamed.reason;
        return;
    }
    const FileStatus taken = platform.fileStatus(dir + name);
    std::vector<HolderQuery> files;
    if (row.id) files.push_back(HolderQuery{*row.id, parked});
    if (row.id && taken.id) files.push_back(HolderQuery{*taken.id, dir + name});
    const HolderSearch search = files.empty() ? HolderSearch{} : platform.findHolders(files, HolderSearchOptions{});
    row.reason = "in use, and the directory has two lock files: " + name + " (" +
                 (taken.id ? holdersOf(search, 1) : std::string("its holders are not known")) + ") and this one (" +
                 holdersOf(search, 0) + ")";
}

bool removeRows(Platform& platform, LockList& list, const std::string& root, bool selectedOnly,
                RemovalProgress* progress) {
    bool cancelled = false;
    for (LockRow& row : list) {
        if (!isRemovable(row) || (selectedOnly && !row.selected)) continue;
        // The file at hand is finished; the rest say that they were not tried.
        if (cancelled || (progress != nullptr && progress->cancelRequested.load())) {
            cancelled = true;
            // What the row said before (its missing time, an earlier failure) still holds.
            row.reason += row.reason.empty() ? kReasonNotTried : std::string("; ") + kReasonNotTried;
            continue;
        }
        // A row without its file's path (none of a listing's) can only have changed.
        const ContentCheck* content = row.isUserLock() ? &kUserLockCheck : nullptr;
        const DeleteResult result = !row.file.empty()
                                        ? platform.deleteFile(DeleteRequest{root, row.file, row.id, content})
                                        : DeleteResult{false, kReasonChanged};
        if (result.content == ContentKept::Failed) {
            // A directory lock now: never removed, never tried again.
            row.mark = Mark::DirLock;
            row.netFilePath = kDirLockText;
            row.reason = result.reason;
        } else if (result.content == ContentKept::Unreadable) {
            // Nobody knows any more whether it is a directory lock.
            row.mark = Mark::Unread;
            row.netFilePath.emplace();
            row.reason = result.reason;
        } else if (result.deleted || result.reason == kReasonGone) {
            // Gone before its removal came is as good as removed: the file is not there.
            row.mark = Mark::Removed;
            row.reason = result.deleted ? std::string() : kReasonRemovedElsewhere;
            row.heldBy.reset();  // a removed file has no holders to show
        } else {
            row.mark = Mark::Failed;
            row.reason = result.reason;
            if (row.leftoverOf && result.reason == kReasonInUse) giveNameBack(platform, row, root);
        }
        if (progress != nullptr) progress->rowsTried.fetch_add(1, std::memory_order_relaxed);
    }
    return !cancelled;
}

}  // namespace

bool isRemovable(const LockRow& row) {
    // A held leftover is tried all the same: removal gives it its name back while it is held.
    return row.mark == Mark::Found || row.mark == Mark::Failed || (row.mark == Mark::InUse && row.leftoverOf);
}

bool removeSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, true, progress);
}

bool removeAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, false, progress);
}

}  // namespace vardentil
