#include "removal/removal.h"

#include <optional>
#include <vector>

#include "removal/holders.h"

namespace vardentil {

namespace {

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

// Removed means gone: once a deletion was done, the row's name must no longer lead to the file.
// A file system may accept a deletion and keep the file all the same (Windows deletes a file
// when its last handle closes and reports no failure then). The reason when it is still
// there; nullopt when it is gone, or when another file has taken the name meanwhile.
std::optional<std::string> stillThere(Platform& platform, const LockRow& row) {
    const FileStatus now = platform.fileStatus(row.file);
    if (!now.found) {
        if (now.error.empty()) return std::nullopt;
        return "not seen to be gone after its deletion: " + now.error;
    }
    if (row.id && now.id && !(*now.id == *row.id)) return std::nullopt;
    return std::string(kReasonStillThere);
}

bool removeRows(Platform& platform, LockList& list, const std::string& root, bool selectedOnly,
                RemovalProgress* progress) {
    for (LockRow& row : list) {
        if (!isRemovable(row) || (selectedOnly && !row.selected)) continue;
        if (progress != nullptr && progress->cancelRequested.load()) return false;
        // A row without its file's path (none of a listing's) can only have changed.
        DeleteResult result = !row.file.empty() ? platform.deleteFile(DeleteRequest{root, row.file, row.id})
                                                : DeleteResult{false, kReasonChanged};
        if (result.deleted) {
            if (std::optional<std::string> kept = stillThere(platform, row)) result = DeleteResult{false, *kept};
        }
        if (result.deleted || result.reason == kReasonGone) {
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
    return true;
}

}  // namespace

bool isRemovable(const LockRow& row) {
    // A held leftover is tried all the same: removal gives it its name back while it is held.
    // A row whose use removal could not check is kept without a try, as the window showed it.
    if (!row.cannotCheckUse.empty()) return false;
    return row.mark == Mark::Found || row.mark == Mark::Failed || (row.mark == Mark::InUse && row.leftoverOf);
}

bool removeSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, true, progress);
}

bool removeAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, false, progress);
}

}  // namespace vardentil
