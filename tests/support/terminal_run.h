#pragma once

// Runs a program whose standard input is a terminal (a pseudo-terminal), as a person at a
// shell would: it can ask its question there, and the test answers it.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vardentil::testing {

// Starts `argv` with standard input on a new pseudo-terminal and standard output and error on
// pipes; reads standard error until `question` appears in it, calls `whileItWaits`, types
// `answer` and a line feed, and collects the rest. When the question does not come within
// ten seconds (or the program ends first), nothing is typed; the result says what came.
inline RunResult runAnswering(const std::vector<std::string>& argv, const std::string& question,
                              const std::function<void()>& whileItWaits, const std::string& answer) {
    RunResult r;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return r;
    const std::string slaveName = ptsname(master);
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        struct termios mode {};
        tcgetattr(slave, &mode);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);  // what the test types is not output
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execInChild(argv);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool asked = false;
    bool outOpen = true;
    bool errOpen = true;
    char buffer[4096];
    while (outOpen || errOpen) {
        pollfd fds[2] = {{outOpen ? outPipe[0] : -1, POLLIN, 0}, {errOpen ? errPipe[0] : -1, POLLIN, 0}};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!asked && left.count() <= 0) break;
        if (poll(fds, 2, asked ? 60000 : static_cast<int>(left.count())) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].revents == 0) continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                continue;
            }
            (i == 0 ? r.out : r.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (!asked && r.err.find(question) != std::string::npos) {
            asked = true;
            whileItWaits();
            const std::string line = answer + "\n";
            if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
        }
    }
    if (!asked) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(outPipe[0]);
    close(errPipe[0]);
    close(master);
    return r;
}

}  // namespace vardentil::testing
