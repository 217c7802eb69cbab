#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// Whether a file is open, on Linux: the one rule that listings, removal and the windows share.
//
// - A regular file on a local file system is asked itself: a write lease (F_SETLEASE), which
//   the kernel grants only when no other open file description of the file exists, in any
//   process of the machine and in the kernel itself (its NFS server), and which O_PATH
//   descriptors do not stop. It is opened O_RDONLY | O_NONBLOCK | O_NOFOLLOW: a lease that
//   someone else holds on it (smbd with kernel oplocks, another Vardentil) makes the open fail
//   with EWOULDBLOCK at once instead of waiting for the lease-break time, and that too means
//   open.
// - Where the lease cannot be asked (not the file's owner and no CAP_LEASE, leases switched
//   off, a file system without them), on a network file system (the server decides, and a
//   lease sees only this machine's opens), and for FIFOs and device nodes (which are never
//   opened: that could wake a waiting writer), the search of /proc decides
//   (posix_open_files.h); a search that could not read every process's descriptors and found
//   no holder cannot tell.
// - A symbolic link is never open itself; a socket counts as in use (UseQuestion).
// - A refusal that may be another run's brief open (its own checks and its removal's lease;
//   see OtherRuns) is waited out, within kPatience.

enum class LeaseGrant { Granted, Refused, NotAllowed, Failed };

// A write lease on an open file, given up when it goes.
class WriteLease {
public:
    explicit WriteLease(int fd) : fd_(fd) {}
    ~WriteLease() { release(); }
    WriteLease(const WriteLease&) = delete;
    WriteLease& operator=(const WriteLease&) = delete;

    // Refused when another open file description of the file exists, NotAllowed when this
    // process may not take one here, Failed (errno set) otherwise.
    LeaseGrant take();

    // An open that began after the lease was granted shows as a pending break: the lease then
    // reads as F_RDLCK or F_UNLCK. The opener waits until the lease is given up.
    bool intact() const;

    void release();

private:
    int fd_;
    bool held_ = false;
};

// How whether a file is open is asked, by its type (lstat's st_mode).
enum class UseQuestion {
    Lease,        // a regular file: a lease, unless on a network file system or not allowed
    Search,       // a FIFO or device node: the search of /proc, without opening it
    NeverOpen,    // a symbolic link, which is never open itself
    AlwaysInUse,  // a socket: its users talk through the socket, not the node, so nothing can
                  // tell whether it is in use, and it is never removed
};
UseQuestion useQuestionFor(mode_t mode);

// Whether the file system of the open `fd` is a network file system (SMB/CIFS, NFS, Ceph, 9P,
// AFS), where the server decides who may delete a file and a lease sees only this machine.
bool isNetworkFilesystem(int fd);

// "process 1 (init)", "processes 1 (init), 7 (sshd) and 12 (cron)", then "and N more" after
// the first few: the processes as a reason or a note names them.
std::string processesText(const std::vector<pid_t>& pids);

// Why a search that could not read every process's descriptors cannot tell whether a file is
// open, as the reason of its row: an ordinary user is told what would let it check; root is
// told which processes kept their open files from it (a security module's rule, the
// supervisor of some virtual machines as process 1), or that /proc hides processes.
std::string cannotCheckReason(const std::vector<pid_t>& unreadable);

// The other runs of this program: processes whose program (/proc/PID/exe) is the very file
// this process runs, by device and inode, which no other program can pretend to be; this
// process and the processes it started itself are not among them. Their brief opens of a lock
// file (a listing's check, a removal's lease) are no client's hold. Without root, other users'
// runs cannot be recognised.
class OtherRuns {
public:
    // Whether another run was running when they were first looked up (at the first call).
    bool any();
    // Looks them up again.
    void refresh();
    // Whether one of the runs last looked up has the file open now (an O_PATH descriptor
    // does not count).
    bool hold(const FileId& id) const;

private:
    std::vector<pid_t> runs_;
    bool looked_ = false;
};

// How long refusals that another run's brief opens may cause are waited out: a few quick
// tries first, then, while another run has the file open, up to about two seconds.
inline constexpr int kQuickAttempts = 5;
inline constexpr std::chrono::milliseconds kPatience{2000};

// The pause before try `attempt` (1, 2, ...): doubling from 4 ms with a random part, so that two
// runs that collided once do not collide again in step, and at most 100 ms.
std::chrono::milliseconds pauseBefore(int attempt);

// Whether each of `files` is open, by the rules above, in one pass: a lease on each file that
// can be asked, and one search of /proc for all the others. Refusals are asked again only
// while another run is running. Answers in the order of `files`; `note` receives what the
// user should know about answers that came from the search (empty when none did).
std::vector<UseAnswer> checkFilesInUse(std::span<const HolderQuery> files, std::string& note);

}  // namespace vardentil
