// What bench/watch.sh needs beside vardentil-cli watch:
//
//   watch_bench latency CLI DIR CRASHES GRACE [WATCH OPTIONS...]
//     Starts `CLI watch --json --grace GRACE [OPTIONS] DIR`, then CRASHES times: a process creates
//     DIR/crash-N/PARADOX.LCK and holds it open, is killed with SIGKILL and reaped (its last close),
//     and the time until the watcher prints the file's "stale" line is taken. Prints each time and
//     the median, 95th percentile, lowest and highest, in milliseconds, with and without the grace
//     period.
//
//   watch_bench churn DIR FILES
//     Creates and deletes FILES files that are no lock files (TABLE123.DB, written with 512 bytes)
//     spread over the folders below DIR, one after the other, as a table load does; prints how
//     long it took.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "watch_bench: %s\n", message.c_str());
    std::exit(1);
}

// The watcher's standard output, read line by line with a deadline.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}

    // The next line, or false when `deadline` passed or the output ended.
    bool next(std::string& line, Clock::time_point deadline) {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(rank);
    const std::size_t high = std::min(low + 1, values.size() - 1);
    return values[low] + (values[high] - values[low]) * (rank - static_cast<double>(low));
}

int latency(int argc, char** argv) {
    if (argc < 6) fail("usage: watch_bench latency CLI DIR CRASHES GRACE [WATCH OPTIONS...]");
    const std::string cli = argv[2];
    const std::string dir = std::filesystem::canonical(argv[3]).string();
    const int crashes = std::atoi(argv[4]);
    const std::string grace = argv[5];
    const double graceMs = std::atof(grace.c_str()) * (grace.back() == 'm' ? 60000.0 : 1000.0);
    for (int i = 0; i < crashes; ++i) std::filesystem::create_directories(dir + "/crash-" + std::to_string(i));

    int out[2];
    if (::pipe(out) != 0) fail("no pipe");
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<std::string> args{cli, "watch", "--json", "--grace", grace};
        for (int i = 6; i < argc; ++i) args.emplace_back(argv[i]);
        args.push_back(dir);
        std::vector<char*> pointers;
        for (std::string& a : args) pointers.push_back(a.data());
        pointers.push_back(nullptr);
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Lines lines(out[0]);
    std::string line;
    if (!lines.next(line, Clock::now() + std::chrono::minutes(10)) || line.find("\"listed\"") == std::string::npos) {
        fail("the watcher did not list " + dir + ": " + line);
    }
    std::fprintf(stderr, "watch_bench: %s\n", line.c_str());

    std::vector<double> times;
    for (int i = 0; i < crashes; ++i) {
        const std::string lock = dir + "/crash-" + std::to_string(i) + "/PARADOX.LCK";
        int ready[2];
        if (::pipe(ready) != 0) fail("no pipe");
        const pid_t client = ::fork();
        if (client == 0) {
            const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, "lock", 4) != 4) ::_exit(1);
            (void)!::write(ready[1], "r", 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char c = 0;
        if (::read(ready[0], &c, 1) != 1) fail("the client could not open " + lock);
        ::close(ready[0]);
        // Working for a while, as a client does, before it crashes.
        ::usleep(300 * 1000);
        ::kill(client, SIGKILL);
        ::waitpid(client, nullptr, 0);  // reaped: its descriptors are closed
        const auto closed = Clock::now();
        const std::string wanted = "\"event\":\"stale\"";
        const std::string file = "\"file\":\"" + lock + "\"";
        bool seen = false;
        while (lines.next(line, closed + std::chrono::minutes(2))) {
            if (line.find(wanted) != std::string::npos && line.find(file) != std::string::npos) {
                seen = true;
                break;
            }
        }
        if (!seen) fail("no stale line for " + lock + " within 2 minutes");
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - closed).count();
        times.push_back(ms);
        std::printf("crash %d: %.1f ms\n", i + 1, ms);
        std::fflush(stdout);
    }
    ::kill(watcher, SIGTERM);
    ::waitpid(watcher, nullptr, 0);
    std::vector<double> beyond;
    for (const double t : times) beyond.push_back(t - graceMs);
    std::printf("close -> report over %d crashes: median %.1f ms, p95 %.1f ms, min %.1f ms, max %.1f ms\n", crashes,
                percentile(times, 50), percentile(times, 95), *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
    std::printf("beyond the grace period of %s: median %.1f ms, p95 %.1f ms\n", grace.c_str(), percentile(beyond, 50),
                percentile(beyond, 95));
    return 0;
}

int churn(int argc, char** argv) {
    if (argc != 4) fail("usage: watch_bench churn DIR FILES");
    const std::string dir = argv[2];
    const long files = std::atol(argv[3]);
    std::vector<std::string> folders;
    for (auto it =
             std::filesystem::recursive_directory_iterator(dir,
                                                           std::filesystem::directory_options::skip_permission_denied);
         it != std::filesystem::recursive_directory_iterator() && folders.size() < 1000; ++it) {
        if (it->is_directory() && !it->is_symlink() && it->path().filename().string()[0] != '.') {
            folders.push_back(it->path().string());
        }
    }
    if (folders.empty()) folders.push_back(dir);
    const auto start = Clock::now();
    char bytes[512] = {};
    for (long i = 0; i < files; ++i) {
        const std::string path = folders[static_cast<std::size_t>(i) % folders.size()] + "/TABLE" +
                                 std::to_string(i % 1000) + ".DB";
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
        (void)!::write(fd, bytes, sizeof bytes);
        ::close(fd);
        ::unlink(path.c_str());
    }
    std::printf("created and deleted %ld files in %zu folders in %.1f s\n", files, folders.size(),
                std::chrono::duration<double>(Clock::now() - start).count());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "latency") return latency(argc, argv);
    if (command == "churn") return churn(argc, argv);
    fail("usage: watch_bench latency CLI DIR CRASHES GRACE [WATCH OPTIONS...] | watch_bench churn DIR FILES");
}
