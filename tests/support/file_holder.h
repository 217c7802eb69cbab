#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vardentil::testing {

inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// Drops to nobody:nogroup in a forked child; false when the kernel refuses.
inline bool becomeNobody() {
    return setgroups(0, nullptr) == 0 && setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
           setresuid(kNobody, kNobody, kNobody) == 0;
}

enum class HoldMode {
    Read,
    Write,
    ReadWrite,
    MappedThenClosed,
    // Opened for reading by a second thread, after which the main thread exits: the
    // process's fd/ directory in /proc then lists nothing.
    ReadInThreadOfExitedMain,
    // An O_PATH descriptor, which can neither read nor write the file (smbd keeps such).
    PathOnly,
};

// A child process that opens a file and keeps it open until told to let go. With a `name`,
// the child takes it as its process name (as /proc/PID/comm shows it), say "smbd".
class Holder {
public:
    Holder(const std::filesystem::path& path, HoldMode mode, bool asNobody = false, const char* name = nullptr) {
        int cmd[2];
        int reply[2];
        if (pipe2(cmd, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(cmd[1]);
            close(reply[0]);
            if (name != nullptr && prctl(PR_SET_NAME, name) != 0) fail(reply[1]);
            runChild(path, mode, asNobody, cmd[0], reply[1]);
        }
        close(cmd[0]);
        close(reply[1]);
        cmd_ = cmd[1];
        reply_ = reply[0];
        char c = 0;
        holding_ = pid_ > 0 && read(reply_, &c, 1) == 1 && c == 'r';
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder() {
        if (cmd_ >= 0) close(cmd_);
        if (reply_ >= 0) close(reply_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

    // Returns once the child has closed (or unmapped) the file.
    bool release() {
        char c = 'c';
        if (write(cmd_, &c, 1) != 1 || read(reply_, &c, 1) != 1 || c != 'c') return false;
        holding_ = false;
        return true;
    }

private:
    struct ChildArgs {
        std::string path;
        HoldMode mode;
        int cmd;
        int reply;
    };

    [[noreturn]] static void fail(int reply) {
        char e = 'e';
        (void)!write(reply, &e, 1);
        _exit(1);
    }

    [[noreturn]] static void runChild(const std::filesystem::path& path, HoldMode mode, bool asNobody, int cmd,
                                      int reply) {
        // Credential changes clear the dumpable flag, which would hide /proc/<pid>/fd even
        // from processes of the same user.
        if (asNobody && (!becomeNobody() || prctl(PR_SET_DUMPABLE, 1) != 0)) fail(reply);
        auto* args = new ChildArgs{path.string(), mode, cmd, reply};
        if (mode != HoldMode::ReadInThreadOfExitedMain) hold(*args);
        pthread_t thread;
        if (pthread_create(&thread, nullptr, holdInThread, args) != 0) fail(reply);
        // The raw exit ends only this thread, without the unwinding of pthread_exit, which
        // would run the destructors of the test that forked us.
        syscall(SYS_exit, 0);
        _exit(1);
    }

    static void* holdInThread(void* args) {
        const auto& a = *static_cast<ChildArgs*>(args);
        while (processState() != 'Z') usleep(1000);
        hold(a);
    }

    // The state letter of /proc/self/stat, which describes the main thread.
    static char processState() {
        std::ifstream in("/proc/self/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), {});
        const std::size_t paren = stat.rfind(')');
        return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
    }

    [[noreturn]] static void hold(const ChildArgs& a) {
        const int reply = a.reply;
        const HoldMode mode = a.mode;
        int flags = O_NONBLOCK;
        if (mode == HoldMode::Write) flags |= O_WRONLY;
        if (mode == HoldMode::ReadWrite) flags |= O_RDWR;
        if (mode == HoldMode::PathOnly) flags = O_PATH;
        const int fd = open(a.path.c_str(), flags);
        if (fd < 0) fail(reply);
        void* map = MAP_FAILED;
        if (mode == HoldMode::MappedThenClosed) {
            map = mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, 0);
            if (map == MAP_FAILED) fail(reply);
            close(fd);
        }
        char c = 'r';
        if (write(reply, &c, 1) != 1) _exit(1);
        while (read(a.cmd, &c, 1) == 1) {
            if (map != MAP_FAILED) {
                munmap(map, 1);
            } else {
                close(fd);
            }
            c = 'c';
            if (write(reply, &c, 1) != 1) _exit(1);
        }
        _exit(0);
    }

    pid_t pid_ = -1;
    int cmd_ = -1;
    int reply_ = -1;
    bool holding_ = false;
};

}  // namespace vardentil::testing
