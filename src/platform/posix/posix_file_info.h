#pragma once

#include <sys/stat.h>

#include "platform/platform.h"

namespace vardentil {

// What lstat(2) or fstatat(2) found, as the platform's FileInfo: the kind, the time in local
// DOS form and the identity (device and inode).
FileInfo fileInfoOf(const struct stat& st);

// What a failed lstat(2) means for an entry: gone (ENOENT; ENOTDIR where a directory on the way
// was replaced), else the system's reason.
FileInfo fileInfoError(int error);

// The process or the system ran out of open files: the same call may succeed once fewer are
// open.
bool outOfDescriptors(int error);

}  // namespace vardentil
