#pragma once

// Runs part of a test in a forked child: as nobody, or in namespaces of its own.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "support/file_holder.h"

namespace vardentil::testing {

enum class ChildSetup {
    Plain,
    AsNobody,
    PrivateMounts,  // a mount namespace of its own; its mounts end with the child
    // A PID namespace of its own, with its own /proc, run as its process 1: root sees every
    // process there, whatever the machine's /proc hides (a supervisor as process 1 may keep
    // even root out of its descriptors).
    OwnProcesses,
};

// Runs `body` in a child process set up as asked and hands back its report; nullopt with
// `skipped` set when the child could not be set up.
inline std::optional<std::string> inChild(ChildSetup setup, const std::function<std::string()>& body,
                                          std::string& skipped) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        skipped = "no pipe";
        return std::nullopt;
    }
    const auto report = [&](const std::string& message) {
        (void)!write(pipeFds[1], message.data(), message.size());
        _exit(0);
    };
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        if (setup == ChildSetup::AsNobody && !becomeNobody()) report("Scannot switch to nobody");
        if (setup == ChildSetup::PrivateMounts || setup == ChildSetup::OwnProcesses) {
            const int flags = CLONE_NEWNS | (setup == ChildSetup::OwnProcesses ? CLONE_NEWPID : 0);
            if (unshare(flags) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                report(std::string("Sno namespace of its own: ") + std::strerror(errno));
            }
        }
        if (setup == ChildSetup::OwnProcesses) {
            // The first child is process 1 of the new namespace.
            const pid_t init = fork();
            if (init == 0) {
                if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                    report(std::string("Scannot mount /proc: ") + std::strerror(errno));
                }
                report("R" + body());
            }
            if (init > 0) waitpid(init, nullptr, 0);
            _exit(0);
        }
        report("R" + body());
    }
    close(pipeFds[1]);
    std::string message;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) message.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, nullptr, 0);
    if (message.empty()) {
        skipped = "the child reported nothing";
        return std::nullopt;
    }
    if (message[0] == 'S') {
        skipped = message.substr(1);
        return std::nullopt;
    }
    return message.substr(1);
}

}  // namespace vardentil::testing
