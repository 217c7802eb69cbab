#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardentil::testing {

// A fresh directory under /tmp (its real path, without a trailing "/"), removed at the end.
class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/vardentil-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = std::filesystem::canonical(pattern).string();
    }
    ~TempDir() {
        std::error_code ec;
        // Make everything removable again, whatever a test did to the modes.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 path_, std::filesystem::directory_options::skip_permission_denied, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path_.c_str(), 0700);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The directory with a trailing "/", and a path below it.
    std::string root() const { return path_ + "/"; }
    std::string path(const std::string& relative) const { return path_ + "/" + relative; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    std::string dir(const std::string& name) const {
        std::filesystem::create_directories(path_ + "/" + name);
        return path_ + "/" + name;
    }
    std::string file(const std::string& name, const std::string& content = {}) const {
        std::filesystem::create_directories(std::filesystem::path(path_ + "/" + name).parent_path());
        std::ofstream(path_ + "/" + name, std::ios::binary) << content;
        return path_ + "/" + name;
    }

private:
    std::string path_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// In a forked child whose standard input, output and error are in place: closes every other
// descriptor (the program gets none of the test's) and runs `argv`; exit status 127 when it
// cannot.
[[noreturn]] inline void execInChild(const std::vector<std::string>& argv) {
    close_range(3, ~0u, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

// Runs a program with standard input from /dev/null and collects its output.
inline RunResult runProgram(const std::vector<std::string>& argv) {
    char outName[] = "/tmp/vardentil-out-XXXXXX";
    char errName[] = "/tmp/vardentil-err-XXXXXX";
    const int outFd = mkostemp(outName, O_CLOEXEC);
    const int errFd = mkostemp(errName, O_CLOEXEC);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        execInChild(argv);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    RunResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outName);
    r.err = slurp(errName);
    close(outFd);
    close(errFd);
    unlink(outName);
    unlink(errName);
    return r;
}

}  // namespace vardentil::testing
