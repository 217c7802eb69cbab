#pragma once

// A real Samba server for tests: Debian's smbd, started as a child of the test on a free
// loopback port with a configuration, state, lock and log directories of its own, and
// smbclient as the Windows client's side. No system-wide Samba configuration is read or
// changed. smbd serves files as other users only when started as root.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vardentil::testing {

namespace samba_detail {

using Clock = std::chrono::steady_clock;

// The program's path: on PATH, or in the sbin directories an ordinary user's PATH may lack.
inline std::optional<std::string> findProgram(const std::string& name) {
    std::string dirs = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream in(dirs);
    std::string dir;
    while (std::getline(in, dir, ':')) {
        if (dir.empty()) continue;
        const std::string path = dir + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// A loopback port that nobody listens on right now.
inline int freeLoopbackPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(s);
    return port;
}

inline bool acceptsConnections(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return ok;
}

// Waits up to `timeout` for the child to end; true when it has (and was reaped).
inline bool waitForExit(pid_t pid, std::chrono::milliseconds timeout, int* status = nullptr) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int s = 0;
        const pid_t r = ::waitpid(pid, &s, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) {
            if (status != nullptr) *status = s;
            return true;
        }
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Ends a child: SIGTERM, then SIGKILL to its process group when it does not go within
// `grace`. The child leads a process group of its own, so whatever it started goes too.
inline void stopChild(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    if (!waitForExit(pid, grace)) {
        ::kill(-pid, SIGKILL);
        waitForExit(pid, std::chrono::seconds(10));
    }
    ::kill(-pid, SIGKILL);  // helpers left behind by a parent that did end
}

// Forks a child that leads a process group of its own and runs `argv` with standard input
// from `stdinFd` (or /dev/null when -1) and standard output and error into `logPath`.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath, int stdinFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::setpgid(0, 0);
    const int in = stdinFd >= 0 ? stdinFd : ::open("/dev/null", O_RDONLY);
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || log < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(log, 1);
    ::dup2(log, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
}

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string lastLines(const std::string& text, std::size_t count) {
    std::size_t pos = text.size();
    while (count-- > 0 && pos > 0) {
        const std::size_t nl = text.rfind('\n', pos - 1);
        pos = nl == std::string::npos ? 0 : nl;
    }
    return text.substr(pos);
}

}  // namespace samba_detail

// Who the share serves.
enum class ShareUsers {
    GuestsAsRoot,  // guests, and every file served as root (force user)
    // Users with a Samba account of their own (addUser), each served as that Unix user: a
    // serving smbd then switches its real, effective and file-system ids to the client's user.
    RealUsers,
};

// smbd serving one directory as the share "share", on a free loopback port, to guests as root
// or to real users; `shareOptions` (smb.conf lines added to the share's section) may say
// otherwise (another force user). The server is stopped by its process id when the object goes.
class SambaServer {
public:
    explicit SambaServer(const std::string& shareDir, ShareUsers users = ShareUsers::GuestsAsRoot,
                         std::string shareOptions = {})
        : shareDir_(shareDir), users_(users), shareOptions_(std::move(shareOptions)) {
        using namespace samba_detail;
        if (::geteuid() != 0) {
            failure_ = "smbd serves files as other users only when run as root";
            return;
        }
        const auto smbd = findProgram("smbd");
        const auto smbclient = findProgram("smbclient");
        if (!smbd || !smbclient) {
            failure_ = std::string(!smbd ? "smbd" : "smbclient") +
                       " is not installed (Debian's samba and smbclient; scripts/install-deps.sh installs them)";
            return;
        }
        smbclient_ = *smbclient;
        for (const char* dir : {"private", "lock", "state", "cache", "pid", "ncalrpc", "bind-dns", "log"}) {
            state_.dir(dir);
        }
        // Another program may take the port between the probe and smbd's bind, and smbd then
        // ends: try again on another.
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) {
            port_ = freeLoopbackPort();
            if (port_ <= 0) {
                failure_ = "no free loopback port";
                return;
            }
            writeConfig(shareDir);
            const pid_t pid = spawn({*smbd, "--foreground", "--no-process-group", "--debug-stdout", "--debuglevel=1",
                                     "--configfile=" + configPath()},
                                    state_.path("smbd.out"));
            if (pid < 0) {
                failure_ = "fork failed";
                return;
            }
            const auto deadline = Clock::now() + std::chrono::seconds(30);
            bool up = false;
            bool ended = false;
            while (Clock::now() < deadline) {
                if (waitForExit(pid, std::chrono::milliseconds(0))) {
                    ended = true;
                    break;
                }
                if (acceptsConnections(port_)) {
                    up = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (up) {
                pid_ = pid;
                failure_.clear();
                return;
            }
            if (!ended) stopChild(pid, std::chrono::seconds(5));
            failure_ = std::string(ended ? "smbd ended" : "smbd did not listen within 30 s") + " on port " +
                       std::to_string(port_) + ":" + lastLines(readAll(state_.path("smbd.out")), 5);
            if (!ended) return;
        }
    }
    ~SambaServer() { samba_detail::stopChild(pid_, std::chrono::seconds(10)); }
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    bool running() const { return pid_ > 0; }
    // Why the server is not running.
    const std::string& failure() const { return failure_; }
    pid_t pid() const { return pid_; }
    int port() const { return port_; }
    const std::string& configPath() const { return config_; }
    const std::string& smbclientPath() const { return smbclient_; }
    // Rewrites the configuration with `lines` (smb.conf lines) added to the share's section.
    // What reads the file from now on (testparm) sees them; smbd itself on its next reload.
    void setShareOptions(const std::string& lines) {
        shareOptions_ = lines;
        writeConfig(shareDir_);
    }

    // Gives the Unix user `name` a Samba account with `password` (smbpasswd, in this server's
    // own account database); the reason when that failed, empty on success.
    std::string addUser(const std::string& name, const std::string& password) const {
        using namespace samba_detail;
        const auto smbpasswd = findProgram("smbpasswd");
        if (!smbpasswd) return "smbpasswd is not installed (Debian's samba-common-bin)";
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return "no pipe";
        const std::string log = state_.path("smbpasswd.out");
        const pid_t pid = spawn({*smbpasswd, "-c", config_, "-s", "-a", name}, log, fds[0]);
        ::close(fds[0]);
        const std::string input = password + "\n" + password + "\n";
        const bool written = ::write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
        ::close(fds[1]);
        int status = 0;
        if (pid < 0 || !waitForExit(pid, std::chrono::seconds(30), &status)) return "smbpasswd did not end";
        if (!written || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "smbpasswd failed: " + readAll(log);
        return {};
    }

    // A directory of the server's own, for files a client sends from.
    std::string scratch(const std::string& name) const { return state_.path(name); }

    // The smbclient command line for the share, without the commands: as a guest, or as
    // `user` ("name%password").
    std::vector<std::string> clientArgv(const std::string& user = {}) const {
        return {smbclient_, "--configfile=" + config_, "//127.0.0.1/share", "--port=" + std::to_string(port_),
                user.empty() ? std::string("--no-pass") : "--user=" + user};
    }

    // Runs smbclient's commands (";"-separated, paths with "\") and returns what it printed.
    // smbclient exits 0 even when a command fails; it prints an NT_STATUS code then.
    RunResult client(const std::string& commands) const {
        std::vector<std::string> argv = {"/usr/bin/timeout", "60"};
        for (auto& a : clientArgv()) argv.push_back(std::move(a));
        argv.push_back("--command=" + commands);
        return runProgram(argv);
    }

    // True when one of the server's processes has `path` open.
    bool holdsOpen(const std::filesystem::path& path) const { return processHolding(path).has_value(); }

    // The server's process that has `path` open (the one serving the client), if any.
    std::optional<pid_t> processHolding(const std::filesystem::path& path) const {
        std::error_code ec;
        for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = process.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            if (pid != pid_ && parentOf(pid) != pid_) continue;
            std::error_code fdError;
            for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
                std::error_code linkError;
                if (std::filesystem::read_symlink(fd.path(), linkError) == path) return pid;
            }
        }
        return std::nullopt;
    }

private:
    static pid_t parentOf(pid_t pid) {
        const std::string stat = samba_detail::readAll("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos) return -1;
        std::istringstream fields(stat.substr(paren + 1));
        std::string state;
        pid_t parent = -1;
        fields >> state >> parent;
        return parent;
    }

    void writeConfig(const std::string& shareDir) {
        config_ = state_.path("smb.conf");
        const std::string d = state_.path();
        std::ofstream(config_) << "[global]\n"
                               << "  smb ports = " << port_ << "\n"
                               << "  interfaces = lo\n"
                               << "  bind interfaces only = yes\n"
                               << "  disable netbios = yes\n"
                               << "  server role = standalone server\n"
                               << "  private dir = " << d << "/private\n"
                               << "  lock directory = " << d << "/lock\n"
                               << "  state directory = " << d << "/state\n"
                               << "  cache directory = " << d << "/cache\n"
                               << "  pid directory = " << d << "/pid\n"
                               << "  ncalrpc dir = " << d << "/ncalrpc\n"
                               << "  binddns dir = " << d << "/bind-dns\n"
                               << "  log file = " << d << "/log/smbd.log\n"
                               << "  passdb backend = tdbsam:" << d << "/private/passdb.tdb\n"
                               << "  map to guest = Bad User\n"
                               << "  load printers = no\n"
                               << "  printcap name = /dev/null\n"
                               << "  disable spoolss = yes\n"
                               << "[share]\n"
                               << "  path = " << shareDir << "\n"
                               << "  read only = no\n"
                               << (users_ == ShareUsers::GuestsAsRoot ? "  guest ok = yes\n  force user = root\n"
                                                                      : "  guest ok = no\n")
                               << "  ea support = yes\n"
                               << "  store dos attributes = yes\n"
                               << shareOptions_;
    }

    TempDir state_;
    std::string shareDir_;
    ShareUsers users_;
    std::string shareOptions_;
    std::string config_;
    std::string smbclient_;
    std::string failure_;
    int port_ = -1;
    pid_t pid_ = -1;
};

// An interactive smbclient session on the share, fed through a pipe, so that files it opens
// stay open between commands the way a Windows program holds its lock files.
class SmbClientSession {
public:
    // As a guest, or as `user` ("name%password").
    explicit SmbClientSession(const SambaServer& server, const std::string& user = {}) : server_(server) {
        ::signal(SIGPIPE, SIG_IGN);  // a session that ended makes run() fail, not the test die
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // Line-buffered output, so that a reply can be read while the session goes on, and
        // unbuffered input: smbclient waits for input on the descriptor, so a second line
        // that its stdio had already read ahead would wait for a third.
        std::vector<std::string> argv = {"/usr/bin/stdbuf", "-i0", "-oL"};
        for (auto& a : server.clientArgv(user)) argv.push_back(std::move(a));
        outputPath_ = server.scratch("session-" + std::to_string(++counter()) + ".out");
        pid_ = samba_detail::spawn(argv, outputPath_, fds[0]);
        ::close(fds[0]);
        input_ = fds[1];
    }
    ~SmbClientSession() {
        if (input_ >= 0) ::close(input_);  // end of input ends smbclient
        if (pid_ > 0 && !samba_detail::waitForExit(pid_, std::chrono::seconds(10))) {
            samba_detail::stopChild(pid_, std::chrono::seconds(2));
        }
    }
    SmbClientSession(const SmbClientSession&) = delete;
    SmbClientSession& operator=(const SmbClientSession&) = delete;

    // Sends one command and returns once smbclient has carried it out (it runs commands in
    // order, and a shell command sent after it leaves a marker file); false on a timeout.
    bool run(const std::string& command) {
        const std::string marker = server_.scratch("done-" + std::to_string(++counter()));
        const std::string text = command + "\n!touch " + marker + "\n";
        if (input_ < 0 || ::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            return false;
        }
        using namespace samba_detail;
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (::access(marker.c_str(), F_OK) != 0) {
            if (Clock::now() >= deadline || waitForExit(pid_, std::chrono::milliseconds(0))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Opens a file on the share for reading and writing and keeps it open; the file number
    // smbclient gave it, or nullopt.
    std::optional<int> open(const std::string& remotePath) {
        const std::size_t before = output().size();
        if (!run("open " + remotePath)) return std::nullopt;
        const std::string reply = output().substr(before);
        const std::size_t at = reply.find("fnum ");
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(reply.c_str() + at + 5);
    }

    bool close(int fnum) { return run("close " + std::to_string(fnum)); }

    // The smbclient process, for a test that makes the client crash.
    pid_t pid() const { return pid_; }

    // Sends a command without waiting for it, as a client that keeps working does; false when
    // the session has ended.
    bool send(const std::string& command) {
        const std::string text = command + "\n";
        return input_ >= 0 && ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Everything smbclient printed so far.
    std::string output() const { return samba_detail::readAll(outputPath_); }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }

    const SambaServer& server_;
    std::string outputPath_;
    int input_ = -1;
    pid_t pid_ = -1;
};

}  // namespace vardentil::testing
