#pragma once

// Runs part of a test in a forked child (as nobody, or in namespaces of its own) and hears
// what it found; and runs a program that holds a file open until the test lets it go.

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
#include <vector>

#include "support/file_holder.h"

namespace vardentil::testing {

// Writes all of `text` to `fd`, as far as it can.
inline void writeText(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

struct ChildResult {
    int exitCode = -1;  // -1 when the child did not exit normally (or was not started)
    std::string output;
};

// A child forked at once to run `body(out)`, which writes its findings to the descriptor
// `out`; the child's exit code is what body returns (98 when it throws). The test may do
// something while it runs; finish() reads what it wrote and waits for it to end.
class ForkedChild {
public:
    explicit ForkedChild(const std::function<int(int out)>& body) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            ::close(fds[0]);
            int code = 99;
            try {
                code = body(fds[1]);
            } catch (...) {
                code = 98;
            }
            ::_exit(code);
        }
        ::close(fds[1]);
        out_ = fds[0];
    }
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ~ForkedChild() { finish(); }

    // What the child wrote and how it exited; once it has ended, the same again.
    const ChildResult& finish() {
        if (out_ >= 0) {
            char buffer[4096];
            ssize_t n = 0;
            while ((n = ::read(out_, buffer, sizeof buffer)) > 0) {
                result_.output.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(out_);
            out_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
            pid_ = -1;
        }
        return result_;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    ChildResult result_;
};

// Runs `body(out)` in a forked child until it ends (ForkedChild).
inline ChildResult runInChild(const std::function<int(int out)>& body) { return ForkedChild(body).finish(); }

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
    // The report starts with R, or with S when the child could not be set up.
    const ChildResult child = runInChild([&](int out) {
        const auto report = [out](const std::string& message) {
            writeText(out, message);
            return 0;
        };
        if (setup == ChildSetup::AsNobody && !becomeNobody()) return report("Scannot switch to nobody");
        if (setup == ChildSetup::PrivateMounts || setup == ChildSetup::OwnProcesses) {
            const int flags = CLONE_NEWNS | (setup == ChildSetup::OwnProcesses ? CLONE_NEWPID : 0);
            if (unshare(flags) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                return report(std::string("Sno namespace of its own: ") + std::strerror(errno));
            }
        }
        if (setup == ChildSetup::OwnProcesses) {
            // The first child is process 1 of the new namespace.
            const pid_t init = fork();
            if (init == 0) {
                if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
                    _exit(report(std::string("Scannot mount /proc: ") + std::strerror(errno)));
                }
                _exit(report("R" + body()));
            }
            if (init > 0) waitpid(init, nullptr, 0);
            return 0;
        }
        return report("R" + body());
    });
    const std::string& message = child.output;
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

// A program run in a child with `file` open (for reading) as its descriptor 3 and a pipe as
// its standard input: a holder of the file that runs until it is let go, when its input
// ends (a shell's `read`, say, returns). `argv` starts with the name the program is given.
class ProgramHoldingFile {
public:
    struct Options {
        bool asNobody = false;
        std::string workingDirectory = "/";
    };

    ProgramHoldingFile(const std::string& program, std::vector<std::string> argv, const std::string& file,
                       const Options& options) {
        int input[2];
        if (pipe2(input, O_CLOEXEC) != 0) return;
        const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (held < 0) {
            close(input[0]);
            close(input[1]);
            return;
        }
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Descriptor 3 kept across the exec (dup2 onto itself would keep O_CLOEXEC).
            if (dup2(input[0], 0) < 0 || dup2(held, 3) != 3 || fcntl(3, F_SETFD, 0) != 0) _exit(126);
            if (chdir(options.workingDirectory.c_str()) != 0) _exit(126);
            if (options.asNobody && !becomeNobody()) _exit(126);
            execv(program.c_str(), args.data());
            _exit(127);
        }
        close(input[0]);
        close(held);
        input_ = input[1];
    }
    ProgramHoldingFile(const std::string& program, std::vector<std::string> argv, const std::string& file)
        : ProgramHoldingFile(program, std::move(argv), file, Options{}) {}
    ProgramHoldingFile(const ProgramHoldingFile&) = delete;
    ProgramHoldingFile& operator=(const ProgramHoldingFile&) = delete;
    ~ProgramHoldingFile() { letGo(); }

    // The child's process id; -1 when it could not be started.
    pid_t pid() const { return pid_; }

    // Ends its input and waits for it to end.
    void letGo() {
        if (input_ >= 0) close(input_);
        input_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace vardentil::testing
