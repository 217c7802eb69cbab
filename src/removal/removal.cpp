#include "removal/removal.h"

namespace vardentil {

namespace {

void removeRows(Platform& platform, LockList& list, bool selectedOnly) {
    for (LockRow& row : list) {
        if (row.mark != kMarkFound && row.mark != kMarkFailed) continue;
        if (selectedOnly && !row.selected) continue;
        const std::string* file = row.text(kTextFile);
        row.mark = (file != nullptr && platform.deleteFile(*file)) ? kMarkRemoved : kMarkFailed;
    }
}

}  // namespace

void RemoveSelected(Platform& platform, LockList& list) { removeRows(platform, list, true); }

void RemoveAll(Platform& platform, LockList& list) { removeRows(platform, list, false); }

}  // namespace vardentil
