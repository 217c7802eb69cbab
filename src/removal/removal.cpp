#include "removal/removal.h"

namespace vardentil {

namespace {

bool removeRows(Platform& platform, LockList& list, const std::string& root, bool selectedOnly,
                RemovalProgress* progress) {
    for (LockRow& row : list) {
        if (!IsRemovable(row) || (selectedOnly && !row.selected)) continue;
        if (progress != nullptr && progress->cancelRequested.load()) return false;
        const std::string* file = row.text(kTextFile);
        const DeleteResult result = file != nullptr ? platform.deleteFile(DeleteRequest{root, *file, row.id})
                                                    : DeleteResult{false, kReasonGone};
        row.mark = result.deleted ? kMarkRemoved : kMarkFailed;
        row.reason = result.deleted ? std::string() : result.reason;
        if (result.deleted) row.heldBy.reset();  // a removed file has no holders to show
        if (progress != nullptr) progress->rowsTried.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

}  // namespace

bool IsRemovable(const LockRow& row) { return row.mark == kMarkFound || row.mark == kMarkFailed; }

bool RemoveSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, true, progress);
}

bool RemoveAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress) {
    return removeRows(platform, list, root, false, progress);
}

}  // namespace vardentil
