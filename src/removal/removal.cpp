#include "removal/removal.h"

namespace vardentil {

namespace {

void removeRows(Platform& platform, LockList& list, const std::string& root, bool selectedOnly) {
    for (LockRow& row : list) {
        if (!IsRemovable(row) || (selectedOnly && !row.selected)) continue;
        const std::string* file = row.text(kTextFile);
        const DeleteResult result = file != nullptr ? platform.deleteFile(DeleteRequest{root, *file, row.id})
                                                    : DeleteResult{false, kReasonGone};
        row.mark = result.deleted ? kMarkRemoved : kMarkFailed;
        row.reason = result.deleted ? std::string() : result.reason;
    }
}

}  // namespace

bool IsRemovable(const LockRow& row) { return row.mark == kMarkFound || row.mark == kMarkFailed; }

void RemoveSelected(Platform& platform, LockList& list, const std::string& root) {
    removeRows(platform, list, root, true);
}

void RemoveAll(Platform& platform, LockList& list, const std::string& root) { removeRows(platform, list, root, false); }

}  // namespace vardentil
