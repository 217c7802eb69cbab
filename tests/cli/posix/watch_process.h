#pragma once

// vardentil-cli watch as a process of its own, as an administrator starts it: its standard
// output and error in files, read while it runs.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_holder.h"

namespace vardentil::testing {

class WatchProcess {
public:
    // Starts `vardentil-cli watch ARGS`, as nobody when asked, writing into `dir` (which that user
    // may write).
    WatchProcess(const std::vector<std::string>& args, const std::string& dir, bool asNobody = false)
        : out_(dir + "/watch.out"), err_(dir + "/watch.err") {
        std::vector<std::string> argv{VARDENTIL_CLI_PATH, "watch"};
        argv.insert(argv.end(), args.begin(), args.end());
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setpgid(0, 0);
        if (asNobody && !becomeNobody()) ::_exit(126);
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ~WatchProcess() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WatchProcess(const WatchProcess&) = delete;
    WatchProcess& operator=(const WatchProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::string out() const { return read(out_); }
    std::string err() const { return read(err_); }

    // The JSON objects printed so far, one per complete line.
    std::vector<nlohmann::json> events() const {
        std::vector<nlohmann::json> events;
        std::istringstream lines(out());
        for (std::string line; std::getline(lines, line);) {
            if (lines.eof()) break;  // not complete yet
            events.push_back(nlohmann::json::parse(line, nullptr, false));
        }
        return events;
    }

    // Waits, up to a generous deadline, until `done` holds for what was printed; false when the
    // deadline passed or the process ended first.
    bool waitUntil(const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            if (ended()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The first event of kind `event` for `file` (any file when empty), or null; with `after`,
    // the first among those printed after the first `after` events.
    nlohmann::json event(const std::string& event, const std::string& file = {}, std::size_t after = 0) const {
        const std::vector<nlohmann::json> all = events();
        for (std::size_t i = after; i < all.size(); ++i) {
            const nlohmann::json& e = all[i];
            if (e.is_object() && e.value("event", "") == event && (file.empty() || e.value("file", "") == file)) {
                return e;
            }
        }
        return nullptr;
    }

    // Sends `signal` and waits for the end (a generous deadline); the wait status, or -1.
    int stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return waitForEnd();
    }

    int waitForEnd(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < end) {
            if (ended()) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    bool ended() {
        if (exited_) return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            status_ = status;
        }
        return exited_;
    }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string out_;
    std::string err_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

}  // namespace vardentil::testing
