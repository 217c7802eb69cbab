#pragma once

#include <sys/types.h>

#include <string>

namespace vardentil {

// Deletes the file or link at `path` unless another process has it open; never follows a
// link, in the last component or in any directory above it. True when this call deleted it.
//
// - A directory, a missing entry, a path ending in '/', and a path whose directory part
//   cannot be resolved without following a link: false, nothing deleted.
// - A symbolic link: the link itself is removed, whatever it points at.
// - A regular file on a local filesystem: deleted while holding a write lease, which the
//   kernel grants only when no other open file description of the file exists (any
//   process, including this one). Without the right to a lease (not the owner, no
//   CAP_LEASE) or where leases are disabled, /proc is searched for holders instead.
// - A FIFO or device node: deleted unless a process visible in /proc has it open.
// - A socket: false. Its users talk through the socket, not through the node, so no check
//   can tell whether it is in use.
// - On a network filesystem (SMB/CIFS, NFS, Ceph, 9P, AFS): local holders are searched in
//   /proc; holders on other machines are the server's business, and a failed unlink is a
//   failure. FUSE counts as local: its leases see the opens made through this machine's
//   mount.
bool deleteUnlessInUse(const std::string& path);

// True when a process other than this one has an open descriptor on the file with device
// `dev` and inode `ino`, as far as /proc lets this process see: without root, the
// processes of other users are invisible, and so, always, are those outside this
// process's PID namespace (the host's, when run in a container). A mapping whose
// descriptor was closed is not seen either. Also true when /proc cannot be read at all,
// so that a caller deleting on false never deletes blind.
bool heldOpenByAnotherProcess(dev_t dev, ino_t ino);

}  // namespace vardentil
