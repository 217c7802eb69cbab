#pragma once

#include <cstddef>
#include <string>

#include "platform/platform.h"

// The private copy that a user-lock file is read through (OpenDirectory::copyToTemp on Linux).

namespace vardentil {

// Where copies are made: $TMPDIR when it names a writable directory by an absolute path, else
// /tmp/; ending with "/".
std::string temporaryDirectory();

// Copies at most `maxBytes` from the start of the regular file `name` in the directory `dirFd`
// (known to the user as `file`) to a temporary file that no other process can reach by name:
// with O_TMPFILE it has no name at all (`unnamed`, where the file system allows it), else a
// name removed at once. The source is read and closed before the copy is made: with the
// directory, one more descriptor at a time is all a copy needs. What cannot be copied comes
// back as EntryCopy says; raises Error when the copy itself cannot be made or written.
EntryCopy copyEntry(int dirFd, const std::string& name, const std::string& file, std::size_t maxBytes, bool unnamed);

}  // namespace vardentil
