#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil {

// The one rule for which rows the removal commands try: Found and Failed, and an InUse row
// that an interrupted removal left under a private name (leftoverOf), which gets its name back
// while it is held. Every other InUse row is kept without a try (it was in use when its
// holders were looked up). The placeholder, removed rows, directory locks and unread rows are
// never touched, nor a row whose use removal could not check (LockRow::cannotCheckUse).
bool isRemovable(const LockRow& row);

// Shared with a removal running on another thread: how far it got, and a request to stop
// that is honoured between two rows.
struct RemovalProgress {
    std::atomic<std::size_t> rowsTried{0};
    std::atomic<bool> cancelRequested{false};
};

// Remove: deletes the files of the selected removable rows, in list order; a row becomes
// Removed when its file was deleted and its name no longer leads to it afterwards, or when it
// was already gone (removed by someone else: the reason says so), and Failed (with the reason)
// when not: also when the platform accepted the deletion but the file is still there. `root` is the start directory of
// the listing that made the rows: a file is deleted only where it still lies below it, as the listing saw it. A lock
// file that an interrupted removal left under a private name (leftoverOf) is removed when nobody holds it; held, it
// gets its name back (the row then shows that name), unless a new lock file has that name: then it stays, and the
// reason names both and who holds each. Nothing else changes. Returns false when a cancel request stopped it before
// every row was tried; the rows not tried keep their marks.
bool removeSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress = nullptr);

// Remove All: the same for every removable row, selected or not.
bool removeAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress = nullptr);

}  // namespace vardentil
