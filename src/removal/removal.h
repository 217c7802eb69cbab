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
// never touched.
bool isRemovable(const LockRow& row);

// The reason of a row that a removal meant to try but did not, because it was asked to stop
// (an interrupt, the window's Cancel). The row keeps its mark.
inline constexpr char kReasonNotTried[] = "not tried (interrupted)";
// The reason of a user-lock file that was written anew as a directory lock after it was
// listed: removal read it again right before the unlink, and kept it.
inline constexpr char kReasonBecameDirLock[] =
    "a directory lock now (it was written anew after it was listed); kept, as every directory lock";

// The one rule for which rows removal deletes files of: a removable row (isRemovable) whose
// file's use could be checked when it was looked up. A removable row whose use could not be
// told (useUnknownReason, removal/holders.h) is kept without a try: it fails with that reason,
// which the platform's own check would give too. A dry run counts the others as kept.
bool willBeTried(const LockRow& row);

// Shared with a removal running on another thread: how far it got, and a request to stop
// that is honoured between two rows.
struct RemovalProgress {
    std::atomic<std::size_t> rowsTried{0};
    std::atomic<bool> cancelRequested{false};
};

// Remove: deletes the files of the selected removable rows, in list order; a row becomes
// Removed when its file was deleted and its name no longer leads to it afterwards, or when it
// was already gone (removed by someone else: the reason says so), and Failed (with the reason)
// when not (also when the platform accepted the deletion but the file is still there); a row that is not tried
// (willBeTried) fails with its reason at once. A row that fails in use although its holders had been looked up (heldBy)
// gets them looked up again, once for all such rows: its file was opened after that lookup, and its reason names who
// holds it now. `root` is the start directory of the listing that made the rows: a file is deleted only where it still
// lies below it, as the listing saw it. A user-lock file's bytes are read again right before its unlink (ContentCheck):
// one that has become a directory lock becomes a DirLock row, and one that can no longer be read an Unread row, each
// with its reason; neither is deleted. A lock file that an interrupted removal left under a private name (leftoverOf)
// is removed when nobody holds it; held, it gets its name back (the row then shows that name), unless a new lock file
// has that name: then it stays, and the reason names both and who holds each. Nothing else changes. A cancel request is
// honoured between two rows: the file at hand is finished, and every row it would still have tried keeps its mark and
// adds kReasonNotTried to its reason. Returns false when a cancel request stopped it so.
bool removeSelected(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress = nullptr);

// Remove All: the same for every removable row, selected or not.
bool removeAll(Platform& platform, LockList& list, const std::string& root, RemovalProgress* progress = nullptr);

}  // namespace vardentil
