#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

// The directory tree a listing walks on Linux.

namespace vardentil {

// The names of the subdirectories that are mount points, by the path of the directory that
// holds them, spelled as the walk spells it (the root as given, then the path below it).
using MountChildren = std::unordered_map<std::string, std::vector<std::string>>;

// The directories below `root` (as given, ending with "/"), whose file system is `fsType`
// (which says where DOS attributes are kept). Every directory below the root is opened relative
// to the root's descriptor, with no symbolic link and no mount crossing on the way; the
// subdirectories in `mountChildren` are reported as other drives. A user-lock file is read
// through a private copy (copyEntry; `unnamedCopies` as PosixPlatform::Options says).
std::unique_ptr<DirectoryTree> makePosixTree(std::string root, const std::string& fsType, MountChildren mountChildren,
                                             bool unnamedCopies);

}  // namespace vardentil
