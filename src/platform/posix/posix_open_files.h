#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <span>
#include <vector>

#include "platform/platform.h"

namespace vardentil {

// How a search of the open files in /proc went.
struct OpenFileSearch {
    bool stopped = false;           // `found` asked to stop; the rest was not searched
    bool complete = false;          // every process's descriptors could be read (meaningless when stopped)
    std::vector<pid_t> unreadable;  // the processes whose descriptors could not be read
};

// The one search of the open descriptors of the processes in /proc, shared by the removal's
// check for use and the lookup of holders. Visits every process except this one; for each
// descriptor whose file `wanted` accepts (called with the descriptor's stat, which follows
// the descriptor to its file) and that can read or write it, calls `found` with the process
// id, as /proc names it, and that stat; `found` returns true to end the search.
//
// Rules, in this one place:
// - An O_PATH descriptor is no use (it can neither read nor write; smbd keeps such for its
//   bookkeeping): it is skipped, as the kernel's lease skips it.
// - Once a process's main thread has exited, its fd/ lists nothing while its other threads
//   still hold the descriptors they share; they are then read through task/TID/fd.
// - A process that exits during the search holds nothing and does not count against
//   completeness. A process whose descriptors cannot be read (another user's, without root)
//   makes the search incomplete, and so does a /proc that hides process 1 (hidepid): it
//   hides other users' processes altogether.
// - Never sees processes outside this process's PID namespace, nor a mapping whose
//   descriptor was closed.
// - The processes are searched on a few threads: `wanted` may be called from several at once,
//   `found` from one at a time (under a lock), in no particular order of processes.
// `found` may be called more than once for one process and file (one call per descriptor).
// `unreadable` is in ascending order.
OpenFileSearch searchOpenFiles(const std::function<bool(const struct stat&)>& wanted,
                               const std::function<bool(pid_t, const struct stat&)>& found);

// The processes that hold each of `files` open, by process id (each once, ascending), from
// one search; `complete` as the search says.
struct ProcessHolders {
    std::vector<std::vector<pid_t>> pids;  // one list per file, in the order given
    bool complete = false;
    std::vector<pid_t> unreadable;  // the processes whose descriptors could not be read
};
ProcessHolders findHoldingProcesses(std::span<const FileId> files);

// Whether the process `pid` has the file open now, by the rules of searchOpenFiles (an O_PATH
// descriptor does not count; the descriptors of a process whose main thread has exited are
// read through its other threads). False when they cannot be read.
bool processHasOpen(pid_t pid, const FileId& id);

}  // namespace vardentil
