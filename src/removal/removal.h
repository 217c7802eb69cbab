#pragma once

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil {

// Remove: deletes the files of the selected rows with mark 0 or 2, in list order; a row
// becomes 1 when its file was deleted and 2 when not. Nothing else changes.
void RemoveSelected(Platform& platform, LockList& list);

// Remove All: the same for every row with mark 0 or 2, selected or not.
void RemoveAll(Platform& platform, LockList& list);

}  // namespace vardentil
