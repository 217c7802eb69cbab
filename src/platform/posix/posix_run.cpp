/*
 * Runs a helper program and gathers its output under a time limit and a size limit. runProgram
 * spawns it with both output streams on pipes, reads them together until both end, then waits for
 * the exit, with one deadline over both phases. Reaching a limit kills the process group and reaps
 * the program. Only exit status 0 fills `out`; other endings leave a reason in `failure`.
 */
#include "platform/posix/posix_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/posix/posix_paths.h"

extern char** environ;

namespace vardentil {

namespace {

// Blank lines and leading spaces are skipped, so a message that starts with an empty line still
// yields its first words; text of nothing but blanks gives an empty string.
std::string firstLine(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    const std::size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Nothing is rounded: 5000 ms gives "5 s", 1500 ms stays "1500 ms".
std::string seconds(std::chrono::milliseconds timeout) {
    const auto ms = timeout.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

std::string bytesText(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Of standard error only the first line is ever shown.
constexpr std::size_t kMaxErrorOutput = 64 * 1024;

}  // namespace

ProgramOutput runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         std::size_t maxOutput) {
    ProgramOutput result;
    if (argv.empty()) {
        result.failure = "no program";
        return result;
    }
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends themselves out of started programs; the dup2 copies made for
    // the child lose the flag and survive the exec.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.failure = std::strerror(errno);
        return result;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.failure = std::strerror(errno);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return result;
    }
    // The write ends are closed by hand right after the spawn: a copy held here would keep both
    // streams from ever ending.
    Fd outRead(outPipe[0]);
    Fd errRead(errPipe[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // posix_spawnp wants writable char pointers. They point into `args`, which must stay unchanged
    // until the spawn, and a null ends the list.
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    // A process group of its own, so that a program that is killed takes whatever it started
    // along (a script's children, a pager), which would otherwise outlive it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, pointers[0], &actions, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (spawned != 0) {
        result.failure = spawned == ENOENT ? std::string("not installed") : std::string(std::strerror(spawned));
        return result;
    }

    std::string out;
    std::string err;
    bool timedOut = false;
    bool tooLong = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    std::array<char, 4096> buffer;
    while (outRead.valid() || errRead.valid()) {
        // Worked out anew each round, so neither a signal nor a program that writes slowly but
        // steadily stretches the timeout.
        const auto wait = left();
        if (wait.count() <= 0) {
            timedOut = true;
            break;
        }
        std::array<pollfd, 2> polled{pollfd{outRead.get(), POLLIN, 0}, pollfd{errRead.get(), POLLIN, 0}};
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        // Both streams are drained in one loop, since a program blocked on a full error pipe would
        // never get to finish its standard output.
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            Fd& fd = i == 0 ? outRead : errRead;
            const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                fd.reset();  // the end of that stream (pollfd entries with fd -1 are ignored)
                continue;
            }
            std::string& text = i == 0 ? out : err;
            const std::size_t limit = i == 0 ? maxOutput : kMaxErrorOutput;
            // With a limit of 10 and 8 bytes held, a read of 4 finds room for 2: those are kept,
            // and on standard output `tooLong` is set. Filling the limit exactly is allowed.
            const std::size_t room = limit - std::min(text.size(), limit);
            text.append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
            // More on standard error is read and dropped; more on standard output is too much.
            if (i == 0 && static_cast<std::size_t>(n) > room) tooLong = true;
        }
        if (tooLong) break;
    }
    // Both streams are closed, or the time is up; the program may still run.
    int status = 0;
    for (;;) {
        // Past a limit waitpid is skipped and 0 stands for "still running", which leads straight
        // to the kill below.
        const pid_t r = timedOut || tooLong ? 0 : ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        // Short sleeps instead of a blocking wait, so that a program that closes its output but
        // runs on still meets the deadline.
        if (r == 0 && !timedOut && !tooLong && left().count() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (r == 0) {
            // The whole group: the program's leader is not reaped yet, so the group is still its.
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            result.failure = tooLong ? "wrote more than " + bytesText(maxOutput)
                                     : "timed out after " + seconds(timeout);
            result.errLine = firstLine(err);
            return result;
        }
        status = -1;  // not our child any more: someone else reaped it
        break;
    }
    result.errLine = firstLine(err);
    if (status == -1) {
        result.failure = "lost track of the program";
    } else if (WIFSIGNALED(status)) {
        result.failure = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    } else if (WEXITSTATUS(status) == 127 && out.empty() && err.empty()) {
        // A posix_spawnp may report a failed exec as exit status 127. A shell's 127 usually comes
        // with a message, so only a silent one is taken this way.
        result.failure = "not installed";
    } else if (WEXITSTATUS(status) != 0) {
        const std::string said = firstLine(err.empty() ? out : err);
        result.failure = "exit status " + std::to_string(WEXITSTATUS(status)) + (said.empty() ? "" : ": " + said);
    } else {
        result.out = std::move(out);
    }
    return result;
}

}  // namespace vardentil
