#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace vardentil {

// What /proc tells about another process. Each answer is nullopt when the process has exited
// or this process may not look (another user's process, without root, for the executable).

// The process's name as the kernel keeps it (at most 15 bytes; the program's file name unless
// the process renamed itself, which any process may do).
std::optional<std::string> processCommand(pid_t pid);

// The real user id of a process: the user who runs it, whatever identity it takes on for a
// moment (smbd switches its effective id to each client's user).
std::optional<uid_t> processRealUid(pid_t pid);

// The user ids of a process as /proc/PID/status gives them. smbd serving a client takes on the
// client's user as its real, effective and file-system ids while it serves a request, and
// keeps 0 as its saved id to switch back: only a process that root started can do that.
struct ProcessUids {
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    uid_t filesystem = 0;
};
std::optional<ProcessUids> processUids(pid_t pid);

// The process's parent (PPid; 0 for a process whose parent lies outside this PID namespace).
std::optional<pid_t> processParent(pid_t pid);

// The path of the program the process runs (/proc/PID/exe), as the process's own mount
// namespace names it; " (deleted)" follows it when the file was removed or replaced since.
std::optional<std::string> processExecutable(pid_t pid);

// The arguments the process was started with, its program first (/proc/PID/cmdline), as far
// as the process left them in place.
std::optional<std::vector<std::string>> processArguments(pid_t pid);

}  // namespace vardentil
