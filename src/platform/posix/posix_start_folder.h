#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/posix/posix_paths.h"

namespace vardentil {

// Which symbolic links a start folder may be reached through. A share is often a link
// (/srv/paradox -> /data/paradox), so links are followed, but only those that no other user
// can have put there or can change: a link owned by root or by the caller, in a folder owned by
// root or by the caller that no other user may write (or may write only as a sticky folder,
// where nobody else can rename or remove an entry they do not own). Otherwise a user who may
// write in a share's parent could turn the share into a link to a folder only the caller may
// change, and the caller's removal would act there. Every other user counts as one whose
// rights the caller's may exceed: whether they do depends on the folder at the other end,
// which is the very thing the link chooses.
bool linkIsTrusted(const struct stat& link, const struct stat& folder, uid_t caller);

// A link that resolving a start folder met and did not follow.
struct UntrustedLink {
    std::string path;    // the link, as an absolute path without other links
    std::string target;  // what it points at, as stored in it
    uid_t owner = 0;
    uid_t folderOwner = 0;  // the owner of the folder that holds the link
    mode_t folderMode = 0;  // that folder's permission bits
};

// What resolving a start folder found.
struct ResolvedFolder {
    Fd fd;             // O_PATH descriptor of the folder; invalid when not resolved
    std::string path;  // absolute, without links, without a trailing "/" (but "/")
    bool throughLink = false;
    std::optional<UntrustedLink> untrusted;  // not resolved: this link is not followed
    int error = 0;                           // not resolved, and no link refused: the errno
};

// Resolves `path` (absolute, or relative to the current directory) one component at a time,
// following only links that linkIsTrusted for `caller`. Each link is judged on the very entry
// whose target is then read, so it cannot be swapped between the judgement and the use. A
// folder that moves while it is resolved gives EAGAIN after a few tries.
ResolvedFolder resolveStartFolderPath(const std::string& path, uid_t caller);

// Opens the directory `dir` as O_PATH the way resolveStartFolderPath resolves it for this
// process's effective user: at once where no link is on the way. -1 with errno set: ELOOP when
// a link that is not trusted lies on the way.
int openStartFolder(const std::string& dir);

}  // namespace vardentil
