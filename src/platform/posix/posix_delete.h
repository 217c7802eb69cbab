#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// Deletes the lock file a listing saw, as Platform::deleteFile promises, and says why not
// when it does not.
//
// Which file: `request.root` is opened as the walk opens it (only through links that the
// start-folder rule of posix_start_folder.h follows), the directory part below it is resolved by openDirectoryBeneath
// (no link in any component, no mount crossing, never above the root), and the entry must still have the device and
// inode the listing recorded. Otherwise, and for a request without an identity, nothing is deleted: kReasonChanged. A
// missing entry: kReasonGone (after a short wait while another removal has it under a private name).
//
// What is deleted, once it is the listed entry:
// - A symbolic link: the link itself, whatever it points at.
// - A regular file on a local filesystem: only while holding a write lease on it, which the
//   kernel grants only when no other open file description of the file exists (any process,
//   this one included; O_PATH descriptors do not count). Without the right to a lease (not
//   the owner, no CAP_LEASE), or where leases are switched off, the /proc search decides.
// - A FIFO or device node, and any file on a network filesystem (SMB/CIFS, NFS, Ceph, 9P,
//   AFS): the /proc search decides; on a network filesystem the server may still refuse.
//   FUSE counts as local: its leases see the opens made through this machine's mount.
// - A socket: never (kReasonInUse). Its users talk through the socket, not through the node,
//   so no check can tell whether it is in use.
// - A directory: never (kReasonChanged: a listing lists files).
// When the /proc search decides, a holder found gives kReasonInUse, and a search that could
// not read every process's descriptors gives kReasonCannotCheck (as root: which processes
// could not be read): nothing is deleted blind.
//
// Whether the file is in use is decided by the rules of posix_use.h, which the listings'
// check shares. A refusal that may be another program's brief open (a lease refused or
// broken, a holder found in /proc) is tried again a few times within about a tenth of a
// second, and for up to about two seconds while another run of this program has the file
// open, so that two Vardentils removing the same files do not take each other for clients; a
// real holder still wins.
//
// The unlink itself cannot be redirected by renames: the name is first moved to a private
// name in the same directory (platform/private_name.h: it carries the lock file's name, so
// that a file left there by a killed removal is found again), that entry is checked to be the
// listed file, and only then unlinked; anything else is put back under its name, never
// replacing an entry that took the name meanwhile. Under a lease, the lease is checked to be
// unbroken before the file is moved and again before the unlink. An open that begins after
// the first check waits for the lease; the file is then put back for it. Where a client
// created a new lock file under the name meanwhile, the put-back fails: the moved file is
// still the one this removal holds open, so once the opener lets go (a lease can be taken on
// it again, within the same tries) it is deleted, the new file left alone; while the opener
// keeps it, the removal fails with a reason that names both files, and nothing else is tried.
enum class Renaming {
    Auto,              // renameat2 RENAME_NOREPLACE where the filesystem has it
    WithoutNoReplace,  // as where it has not (NFS): a plain rename to a private name checked
                       // free, and a hard link (or a checked rename) to put an entry back
};

// The moments of a removal under a lease, for tests that act at them: the lease was just
// granted; the lease was found unbroken and the file is about to be moved; the file has just
// been moved to its private name. `fileFd` is the descriptor that holds the lease.
enum class RemovalStage { LeaseTaken, AboutToMove, Moved };
using RemovalHook = std::function<void(RemovalStage stage, int fileFd)>;

DeleteResult deleteListedFile(const DeleteRequest& request, Renaming how = Renaming::Auto,
                              const RemovalHook& hook = {});

// Gives the file a listing saw, found as deleteListedFile finds it, the name `newName` in its
// directory (Platform::renameListedFile), never replacing an entry.
RenameResult renameListedFile(const DeleteRequest& request, std::string_view newName, Renaming how = Renaming::Auto);

// What the /proc search found for one file.
enum class ProcSearch {
    NotHeld,     // no other process has it open, and every process's descriptors were read
    Held,        // a process other than this one has it open (an O_PATH descriptor is no use)
    Incomplete,  // none found, but the descriptors of some process could not be read
};

// Searches the open descriptors of the processes in /proc for the file with device `dev`
// and inode `ino`, by the rules of searchOpenFiles (posix_open_files.h). Without root the
// processes of other users cannot be read (their fd directories answer EACCES, or /proc
// hides them altogether), which makes the answer Incomplete unless a holder is found; a
// process that exits meanwhile does not count. Also Incomplete when /proc cannot be read at
// all. Never sees processes outside this process's PID namespace (the host's, when run in a
// container), nor a mapping whose descriptor was closed. When not Held, `unreadable` (if
// given) receives the processes whose descriptors could not be read.
ProcSearch heldOpenByAnotherProcess(dev_t dev, ino_t ino, std::vector<pid_t>* unreadable = nullptr);

}  // namespace vardentil
