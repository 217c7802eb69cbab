#pragma once

#include <string>

#include "discovery/lock_list.h"
#include "platform/platform.h"

namespace vardentil {

// The one rule for which rows the removal commands try: found (0) and failed (2). The
// placeholder, removed rows, directory locks and unread rows are never touched.
bool IsRemovable(const LockRow& row);

// Remove: deletes the files of the selected removable rows, in list order; a row becomes 1
// when its file was deleted and 2 (with the reason) when not. `root` is the start directory
// of the listing that made the rows: a file is deleted only where it still lies below it,
// as the listing saw it. Nothing else changes.
void RemoveSelected(Platform& platform, LockList& list, const std::string& root);

// Remove All: the same for every removable row, selected or not.
void RemoveAll(Platform& platform, LockList& list, const std::string& root);

}  // namespace vardentil
