/*
 * Gives tests a scratch directory on the real file system and a way to run a program on it.
 * TempTree creates the directory, hands out paths below it and deletes it when it goes, so a
 * program that works there has to end first. runProgram returns once its child has ended and both
 * output files are read.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardentil::testing {

// A fresh directory under the system's temporary directory, removed with its contents.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vardentil-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X, so it needs a writable buffer, and the
        // pattern holds the real path afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
    }
    ~TempTree() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The root with a trailing "/".
    std::string root() const { return root_ + "/"; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    void dir(const std::string& relative) const { std::filesystem::create_directories(path(relative)); }
    // Does not create the parent: call dir() first for a file in a subdirectory, else the stream
    // fails to open and this throws.
    void file(const std::string& relative, const std::string& content = {}) const {
        std::ofstream out(path(relative), std::ios::binary);
        out << content;
        if (!out) throw std::runtime_error("cannot write " + path(relative));
    }

private:
    std::string root_;
};

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with standard input from /dev/null and collects its output.
inline RunResult runProgram(const std::vector<std::string>& argv) {
    char outName[] = "/tmp/vardentil-out-XXXXXX";
    char errName[] = "/tmp/vardentil-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = mkstemp(errName);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto slurp = [](const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    RunResult r;
    // An exit status of 3 stays 3; a child killed by signal 9 gives 137, as in a shell.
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
